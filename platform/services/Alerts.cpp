// The desktop's native alert: a modal overlay of display objects on top of the
// stage (kept on top at every frame), closed by a tap on one of its buttons.
// Leans on the display tree, the renderer's font measuring and the runtime.
#include "quarrow_platform/services/Alerts.hpp"

#include <algorithm>

#include "quarrow_platform/render/Renderer.hpp"
#include "quarrow_platform/runtime/Runtime.hpp"
#include "quarrow_platform/services/Internal.hpp"
#include "quarrow_platform/services/Record.hpp"

namespace platform::services {

namespace {

// Builds each alert as one group of display objects on the stage and keeps it, with its listener,
// in a shared list of open alerts. A button tap and cancelAlert both end in close, which takes the
// entry out of the list and hands the listener back, so the caller reports only after the overlay
// is gone. While the list has entries, a frame listener on the current runtime brings their groups
// to the front. The list is in order of opening, and both the stacking and the lookups by id rest
// on it.
constexpr double kTitleSize = 16, kMessageSize = 13, kButtonSize = 14;
constexpr double kButtonHeight = 30, kPad = 12;

struct OpenAlert {
  alerts::AlertId id = 0;
  Ref<Group> group;
  std::vector<Point> buttons;  // centres, content coordinates
  alerts::AlertListener listener;
};

struct State {
  alerts::AlertId next = 1;
  std::vector<OpenAlert> open;
  Runtime* runtime = nullptr;
  ListenerId keepOnTop = 0;
};
State& state() {
  static State s;
  return s;
}

// Greedy word wrap to `width` content units (a word longer than the line stays whole).
std::vector<std::string> wrap(std::string_view text, double width) {
  std::vector<std::string> lines;
  std::string line, word;
  auto fits = [&](const std::string& s) { return fonts::measure(kSystemFont, kMessageSize, s).width <= width; };
  // Moves the finished word onto the current line, or starts a new line with it when the joined
  // text is too wide. An empty word is ignored, so a run of spaces counts as one.
  auto pushWord = [&] {
    if (word.empty()) return;
    std::string candidate = line.empty() ? word : line + " " + word;
    // The first word of a line is taken without measuring; otherwise an overlong word would push
    // an empty line ahead of itself.
    if (line.empty() || fits(candidate)) {
      line = candidate;
    } else {
      lines.push_back(line);
      line = word;
    }
    word.clear();
  };
  for (char c : text) {
    if (c == ' ') {
      pushWord();
    } else if (c == '\n') {
      // The pending word must join its line before the line is stored. Blank lines survive:
      // "a\n\nb" gives "a", "" and "b".
      pushWord();
      lines.push_back(line);
      line.clear();
    } else {
      word += c;
    }
  }
  pushWord();
  // An empty text still yields one empty line, so the panel height counts at least one line; a
  // trailing newline adds none.
  if (!line.empty() || lines.empty()) lines.push_back(line);
  return lines;
}

void stopKeepingOnTop() {
  State& s = state();
  // The listener id belongs to the runtime that issued it, so it is removed only while that
  // runtime is still the current one.
  if (s.keepOnTop && s.runtime && s.runtime == Runtime::current()) s.runtime->removeListener(s.keepOnTop);
  s.keepOnTop = 0;
  s.runtime = nullptr;
}

// Scenes put new groups on the stage while an alert is open; the alert stays in front.
void keepOnTop() {
  State& s = state();
  Runtime* rt = Runtime::current();
  // One frame listener serves all open alerts; a new one is added only when none is registered or
  // the runtime has changed.
  if (!rt || (s.keepOnTop && s.runtime == rt)) return;
  s.runtime = rt;
  s.keepOnTop = rt->addFrameListener([](const FrameEvent&) {
    // Oldest first, so the newest alert is moved last and ends up in front.
    for (auto& a : state().open)
      if (a.group && !a.group->removed()) a.group->toFront();
  });
}

// Takes the alert out of the open list, removes its overlay and gives back its listener.
alerts::AlertListener close(alerts::AlertId id) {
  State& s = state();
  auto it = std::find_if(s.open.begin(), s.open.end(), [id](const OpenAlert& a) { return a.id == id; });
  if (it == s.open.end()) return {};
  // The listener is moved out and the group reference copied before the erase, which destroys the
  // entry holding both.
  alerts::AlertListener listener = std::move(it->listener);
  Ref<Group> group = it->group;
  s.open.erase(it);
  if (group && !group->removed()) group->removeSelf();
  if (s.open.empty()) stopKeepingOnTop();
  return listener;
}

}  // namespace

// Listeners are dropped without being called. The id counter is not set back, so ids from before a
// reset are not given out again.
void detail::resetAlerts() {
  State& s = state();
  for (auto& a : s.open)
    if (a.group && !a.group->removed()) a.group->removeSelf();
  s.open.clear();
  stopKeepingOnTop();
}

namespace alerts {

AlertId showAlert(std::string_view title, std::string_view message, std::vector<std::string> buttons,
                  AlertListener listener) {
  if (buttons.empty()) buttons = {"OK"};
  std::vector<std::string> args{std::string(title), std::string(message)};
  args.insert(args.end(), buttons.begin(), buttons.end());
  record().add("alerts", "showAlert", std::move(args));

  State& s = state();
  AlertId id = s.next++;
  Stage& stage = Stage::current();
  double cw = stage.contentWidth(), ch = stage.contentHeight();
  // With a content width of 320 the panel is min(296, 320) = 296 wide and the text wraps at 272.
  double panelW = std::min(cw - 2 * kPad, 320.0);
  std::vector<std::string> lines = wrap(message, panelW - 2 * kPad);
  double lineH = kMessageSize * 1.35;
  // One message line gives 12 + 22.4 + 17.55 + 12 + 30 + 12 = 105.95.
  double panelH = kPad + kTitleSize * 1.4 + static_cast<double>(lines.size()) * lineH + kPad + kButtonHeight + kPad;
  double top = (ch - panelH) / 2, cx = cw / 2;

  OpenAlert alert{id, display::newGroup(&stage), {}, std::move(listener)};
  Group* g = alert.group.get();
  g->fields().set(Value("alertId"), Value(static_cast<double>(id)));

  // The dimmed screen: visible, under the whole content area, and it swallows every touch and tap.
  auto dim = display::newRect(g, cx, ch / 2, cw, ch);
  dim->setFill({0, 0, 0, 0.45});
  dim->addTouchListener([](const TouchEvent&) { return true; });
  dim->addTapListener([](const TapEvent&) { return true; });

  auto panel = display::newRoundedRect(g, cx, top + panelH / 2, panelW, panelH, 10);
  panel->setFill({0.96, 0.96, 0.96, 1});
  panel->setStroke({0.6, 0.6, 0.6, 1});
  panel->setStrokeWidth(1);

  double y = top + kPad + kTitleSize * 0.7;
  auto titleText = display::newText(g, title, cx, y, kSystemFontBold, kTitleSize);
  titleText->setColor({0, 0, 0, 1});
  // From the title's centre, half the title's height plus half a line leads to the centre of the
  // first message line.
  y += kTitleSize * 0.7 + lineH / 2;
  for (const auto& line : lines) {
    auto t = display::newText(g, line, cx, y, kSystemFont, kMessageSize);
    t->setColor({0.15, 0.15, 0.15, 1});
    y += lineH;
  }

  double by = top + panelH - kPad - kButtonHeight / 2;
  double n = static_cast<double>(buttons.size());
  // n buttons have n + 1 gaps. For two in a 296 panel: (296 - 36) / 2 = 130 each, with centres at
  // 89 and 231 when cx is 160.
  double bw = (panelW - kPad * (n + 1)) / n;
  for (std::size_t i = 0; i < buttons.size(); ++i) {
    double bx = cx - panelW / 2 + kPad + bw / 2 + static_cast<double>(i) * (bw + kPad);
    auto button = display::newRoundedRect(g, bx, by, bw, kButtonHeight, 6);
    button->setFill({0.2, 0.45, 0.9, 1});
    int index = static_cast<int>(i) + 1;
    // Captures the id rather than the entry, since the list may change before the tap. Closing
    // first also means a listener that opens another alert finds this one already gone.
    button->addTapListener([id, index](const TapEvent&) {
      AlertListener l = close(id);
      if (l) l(AlertEvent{id, "clicked", index});
      return true;
    });
    auto label = display::newText(g, buttons[i], bx, by, kSystemFontBold, kButtonSize);
    label->setColor({1, 1, 1, 1});
    alert.buttons.push_back({bx, by});
  }
  s.open.push_back(std::move(alert));
  keepOnTop();
  return id;
}

bool cancelAlert(AlertId id) {
  record().add("alerts", "cancelAlert", {detail::num(static_cast<double>(id))});
  const auto& open = state().open;
  // Checked before closing, because close returns an empty listener both for an unknown id and for
  // an alert shown without one.
  if (std::none_of(open.begin(), open.end(), [id](const OpenAlert& a) { return a.id == id; })) return false;
  AlertListener l = close(id);
  if (l) l(AlertEvent{id, "cancelled", 0});
  return true;
}

std::vector<AlertId> openAlerts() {
  std::vector<AlertId> out;
  for (const auto& a : state().open) out.push_back(a.id);
  return out;
}

std::optional<Point> buttonCentre(AlertId id, int index) {
  // The index counts from 1 as in AlertEvent; 0, an index past the last button or a closed alert
  // gives nullopt.
  for (const auto& a : state().open)
    if (a.id == id && index >= 1 && index <= static_cast<int>(a.buttons.size()))
      return a.buttons[static_cast<std::size_t>(index - 1)];
  return std::nullopt;
}

Group* overlay(AlertId id) {
  for (const auto& a : state().open)
    if (a.id == id) return a.group.get();
  return nullptr;
}

}  // namespace alerts
}  // namespace platform::services
