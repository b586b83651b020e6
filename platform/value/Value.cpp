// Reference counting, table storage and comparison for Value.
// Single-threaded by design: the counts are plain integers.
#include "quarrow_platform/value/Value.hpp"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

namespace platform {

namespace detail {
// One shared text, counted by the Values that point at it. Copying a text Value only bumps refs,
// so the characters are stored once.
struct TextRep {
  std::uint32_t refs;
  std::string text;
};
struct FunctionRep {
  std::uint32_t refs;
  Function function;
};
}  // namespace detail

const char* kindName(Kind kind) {
  switch (kind) {
    case Kind::Absent: return "nil";
    case Kind::Boolean: return "boolean";
    case Kind::Number: return "number";
    case Kind::Text: return "string";
    case Kind::Table: return "table";
    case Kind::Function: return "function";
    case Kind::Object: return "object";
  }
  return "?";
}

// Settles nan and infinity by hand, because their printf spelling depends on the C library. The
// rest go through 14 significant digits: 3.0 gives "3", 0.1 + 0.2 gives "0.3", and 1e14, which
// needs 15 digits, gives "1e+14".
std::string formatNumber(double number) {
  if (std::isnan(number)) return std::signbit(number) ? "-nan" : "nan";
  if (std::isinf(number)) return number > 0 ? "inf" : "-inf";
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14g", number);
  return buf;
}

// ---- Value ---------------------------------------------------------------

Value::Value(std::string_view text) : kind_(Kind::Text), weak_(false) {
  // The count starts at 1 for the Value being built, so no retain() follows.
  payload_.text = new detail::TextRep{1, std::string(text)};
}

Value::Value(Function function) : kind_(Kind::Function), weak_(false) {
  // An empty std::function would throw when called, so it becomes absent and nothing is allocated.
  if (!function) {
    kind_ = Kind::Absent;
    payload_.number = 0;
    return;
  }
  payload_.function = new detail::FunctionRep{1, std::move(function)};
}

// A new Table starts with a strong count of 0, so the first Value wrapped around it brings the
// count to 1. The table must come from new, since the last release deletes it.
Value::Value(Table* table) noexcept : kind_(table ? Kind::Table : Kind::Absent), weak_(false) {
  payload_.table = table;
  if (table) ++table->strong_;
}

Value::Value(Object* object) noexcept : kind_(object ? Kind::Object : Kind::Absent), weak_(false) {
  payload_.object = object;
  if (object) ++object->refs_;
}

// The order matters: other is retained first, and the old content is dropped only when old leaves
// scope, after the fields are copied. Otherwise assigning a value held inside the table that this
// Value keeps alive would read freed memory.
Value& Value::operator=(const Value& other) noexcept {
  if (this != &other) {
    other.retain();
    Value old(std::move(*this));
    kind_ = other.kind_;
    weak_ = other.weak_;
    payload_ = other.payload_;
  }
  return *this;
}

// The old content goes into a local and is released last, when this Value already holds its new
// content and other is empty. Releasing can run destructors that reach either of them.
Value& Value::operator=(Value&& other) noexcept {
  if (this != &other) {
    Value old(std::move(*this));
    kind_ = other.kind_;
    weak_ = other.weak_;
    payload_ = other.payload_;
    other.kind_ = Kind::Absent;
    other.weak_ = false;
    other.payload_.number = 0;
  }
  return *this;
}

// A copy of a weak reference is weak too: weak_ decides which of the table's two counts goes up,
// and release() must lower the same one.
void Value::retain() const noexcept {
  switch (kind_) {
    case Kind::Text: ++payload_.text->refs; break;
    case Kind::Table:
      if (weak_)
        ++payload_.table->weak_;
      else
        ++payload_.table->strong_;
      break;
    case Kind::Function: ++payload_.function->refs; break;
    case Kind::Object: ++payload_.object->refs_; break;
    default: break;
  }
}

namespace {

// Tables whose last strong reference went while another table was being emptied.
// Emptying them one after the other, instead of inside each other, keeps the stack
// flat however deep a chain of nested tables is.
// Values with static storage are released after the thread's queue is gone;
// those tables are emptied in place (flag of trivial type, valid to the end).
thread_local bool disposalGone = false;

// The pending tables have no strong references left, but each still carries the extra weak count
// taken in disposeTable(), which keeps its shell allocated until its turn.
struct Disposal {
  std::vector<Table*> pending;
  bool running = false;
  ~Disposal() { disposalGone = true; }
};

Disposal& disposal() {
  thread_local Disposal d;
  return d;
}

}  // namespace

// Empties a table whose strong count has just reached 0. With A holding B and B holding C,
// clearing A releases B, which finds running set and only queues itself; the loop then clears B,
// which queues C, and so on, so the call depth does not grow with the chain.
void Value::disposeTable(Table* t) noexcept {
  // Drop the contents first so that cycles through weak references end here;
  // the shell stays while weak references still point at it.
  ++t->weak_;
  if (disposalGone) {
    t->clear();
    // Gives back the weak count taken on entry. If other weak references remain, the empty shell
    // stays, and the last of them deletes it in release().
    if (--t->weak_ == 0) delete t;
    return;
  }
  Disposal& d = disposal();
  if (d.running) {
    // Queued; should the queue not grow, the table is emptied here after all.
    try {
      d.pending.push_back(t);
      return;
    } catch (...) {
    }
  }
  // False only when queueing failed while another call was emptying its table. That outer call
  // still owns the queue, so this one handles its own table and leaves the rest.
  const bool outermost = !d.running;
  d.running = true;
  t->clear();
  if (--t->weak_ == 0) delete t;
  if (!outermost) return;
  // Clearing a table may queue more, so the queue is checked afresh on each round.
  while (!d.pending.empty()) {
    Table* next = d.pending.back();
    d.pending.pop_back();
    next->clear();
    if (--next->weak_ == 0) delete next;
  }
  d.running = false;
}

void Value::release() noexcept {
  Kind k = kind_;
  // Marked absent before anything is freed, so that code run by a destructor which looks at this
  // Value again finds it empty and does not release it twice.
  kind_ = Kind::Absent;
  switch (k) {
    case Kind::Text:
      if (--payload_.text->refs == 0) delete payload_.text;
      break;
    case Kind::Table: {
      Table* t = payload_.table;
      if (weak_) {
        // A weak reference frees the shell only when the strong count is already 0. While strong
        // references exist, the table stays, whatever the weak count does.
        if (--t->weak_ == 0 && t->strong_ == 0) delete t;
      } else if (--t->strong_ == 0) {
        disposeTable(t);
      }
      break;
    }
    case Kind::Function:
      if (--payload_.function->refs == 0) delete payload_.function;
      break;
    case Kind::Object:
      if (--payload_.object->refs_ == 0) delete payload_.object;
      break;
    default: break;
  }
  weak_ = false;
  payload_.number = 0;
}

Value Value::table() { return Value(new Table()); }

// Absent items are skipped, not kept as holes: a list of 1, nil, 2 has length 2, with 2 at
// position 2.
Value Value::list(std::initializer_list<Value> items) {
  Value t = table();
  for (const Value& v : items) t.asTable()->append(v);
  return t;
}

// Counts the weak reference by hand, since the Table* constructor would take a strong one. A
// non-table, or a weak reference whose table is gone, gives absent.
Value Value::weakRef(const Value& table) {
  Table* t = table.asTable();
  Value v;
  if (!t) return v;
  v.kind_ = Kind::Table;
  v.weak_ = true;
  v.payload_.table = t;
  ++t->weak_;
  return v;
}

// A weak reference whose table has lost its last strong reference reads as absent, though kind_
// stays Table so that release() still lowers the weak count. Code that may meet weak references
// must ask kind(), not kind_.
Kind Value::kind() const noexcept {
  if (kind_ == Kind::Table && weak_ && payload_.table->strong_ == 0) return Kind::Absent;
  return kind_;
}

// The view points into the shared text and lasts only as long as some Value keeps that text alive.
std::string_view Value::asText() const noexcept {
  return kind_ == Kind::Text ? std::string_view(payload_.text->text) : std::string_view();
}

Table* Value::asTable() const noexcept { return kind() == Kind::Table ? payload_.table : nullptr; }
Object* Value::asObject() const noexcept { return kind_ == Kind::Object ? payload_.object : nullptr; }
const Function* Value::asFunction() const noexcept {
  return kind_ == Kind::Function ? &payload_.function->function : nullptr;
}

// Objects answer through their virtual getField(), so a subclass can compute a field. A key on
// other kinds gives absent.
Value Value::get(const Value& key) const {
  if (Table* t = asTable()) return t->get(key);
  if (Object* o = asObject()) return o->getField(key);
  return {};
}

// Const because the Value itself does not change: the write lands in the shared table or object
// and shows through the other Values that refer to it.
void Value::set(const Value& key, Value value) const {
  if (Table* t = asTable())
    t->set(key, std::move(value));
  else if (Object* o = asObject())
    o->setField(key, std::move(value));
}

std::size_t Value::length() const noexcept {
  Table* t = asTable();
  return t ? t->length() : 0;
}

Value Value::call(std::span<const Value> args) const {
  if (kind_ != Kind::Function) return {};
  // Keep the function alive while it runs, even if it drops the last other reference.
  Value self(*this);
  return self.payload_.function->function(args);
}

// Kinds are compared through kind(), so a dead weak reference equals nil, and a live one equals a
// strong reference to the same table. NaN is unequal even to itself, which is one reason it cannot
// be a table key.
bool Value::operator==(const Value& other) const noexcept {
  Kind a = kind(), b = other.kind();
  if (a != b) return false;
  switch (a) {
    case Kind::Absent: return true;
    case Kind::Boolean: return payload_.boolean == other.payload_.boolean;
    case Kind::Number: return payload_.number == other.payload_.number;
    case Kind::Text: return payload_.text == other.payload_.text || payload_.text->text == other.payload_.text->text;
    default: return payload_.pointer == other.payload_.pointer;
  }
}

// Must agree with operator==, as the table index relies on both: texts hash by content, so two
// separate copies of "x" find the same entry, while tables, functions and objects hash by address.
std::size_t Value::hash() const noexcept {
  switch (kind()) {
    case Kind::Absent: return 0;
    case Kind::Boolean: return payload_.boolean ? 0x9e3779b9u : 0x7f4a7c15u;
    case Kind::Number: {
      double d = payload_.number == 0 ? 0.0 : payload_.number;  // -0 and 0 are one key
      return std::hash<double>()(d);
    }
    case Kind::Text: return std::hash<std::string_view>()(payload_.text->text);
    default: return std::hash<const void*>()(payload_.pointer);
  }
}

std::string Value::toString() const {
  char buf[48];
  switch (kind()) {
    case Kind::Absent: return "nil";
    case Kind::Boolean: return payload_.boolean ? "true" : "false";
    case Kind::Number: return formatNumber(payload_.number);
    case Kind::Text: return payload_.text->text;
    default: std::snprintf(buf, sizeof buf, "%s: %p", kindName(kind()), payload_.pointer); return buf;
  }
}

// ---- Table ---------------------------------------------------------------

namespace {
// Small tables (a map object's dozen fields) are searched in order; an index pays
// for itself only past this size.
constexpr std::size_t kIndexThreshold = 16;

// The 1-based position a key stands for, or 0 when it is not a positive whole number.
std::size_t positionOf(const Value& key) {
  // The test is written as !(d >= 1) so that NaN fails it too. Thus 3.0 gives 3, while 2.5, 0 and
  // -1 give 0 and are looked up in the keyed part. The upper limit lies below 2^53, where doubles
  // still hold whole numbers exactly.
  if (!key.isNumber()) return 0;
  double d = key.asNumber();
  if (!(d >= 1) || d > 9.0e15 || d != std::floor(d)) return 0;
  return static_cast<std::size_t>(d);
}

bool validKey(const Value& key) {
  if (key.isAbsent()) return false;
  if (key.isNumber() && std::isnan(key.asNumber())) return false;
  return true;
}

Value normalKey(const Value& key) {
  if (key.isNumber() && key.asNumber() == 0) return Value(0.0);  // -0 is 0
  return key;
}
}  // namespace

Table::~Table() = default;

void Table::setSharedKey(const Value& key, Value value) {
  // Once an index exists, set() takes over, since additions and removals must keep it in step.
  // Below this point there is no index, so an entry can be erased without rebuilding one.
  if (key.kind_ != Kind::Text || index_) {
    set(key, std::move(value));
    return;
  }
  const detail::TextRep* wanted = key.payload_.text;
  std::size_t i = 0;
  while (i < hash_.size() && !(hash_[i].first.kind_ == Kind::Text && hash_[i].first.payload_.text == wanted)) ++i;
  if (i < hash_.size()) {
    if (value.isAbsent()) {
      hash_.erase(hash_.begin() + static_cast<std::ptrdiff_t>(i));
    } else {
      hash_[i].second = std::move(value);
    }
    return;
  }
  if (value.isAbsent()) return;
  if (hash_.capacity() == 0) hash_.reserve(4);
  hash_.emplace_back(key, std::move(value));
  if (hash_.size() > kIndexThreshold) rebuildIndex();
}

void Table::clear() {
  // Move the contents out first: releasing them may reach back into this table.
  std::vector<Value> array = std::move(array_);
  std::vector<std::pair<Value, Value>> hash = std::move(hash_);
  array_.clear();
  hash_.clear();
  // Swapping with an empty vector gives the memory back; clear() alone would keep the capacity.
  std::vector<std::uint32_t>().swap(cells_);
  index_.reset();
}

bool Table::isCell(const Value& value) noexcept {
  if (!value.isNumber()) return false;
  const double d = value.asNumber();
  // NaN fails the first comparison. -0 passes the range test but is refused by its sign bit,
  // because an unsigned cell would read back as plain 0.
  return d >= 0 && d <= 4294967295.0 && d == std::floor(d) && !std::signbit(d);
}

// At most one of cells_ and array_ holds items, and length() and get() choose by whether cells_ is
// empty. The cells are therefore dropped before array_ takes the converted list.
void Table::toValues() {
  if (cells_.empty()) return;
  std::vector<Value> values;
  values.reserve(cells_.size());
  for (std::uint32_t cell : cells_) values.emplace_back(static_cast<double>(cell));
  std::vector<std::uint32_t>().swap(cells_);
  array_ = std::move(values);
}

// Keeps the cell form but does not start it: an empty positional part grows as general values even
// if the item would fit a cell.
void Table::pushPositional(Value value) {
  if (!cells_.empty()) {
    if (isCell(value)) {
      cells_.push_back(static_cast<std::uint32_t>(value.asNumber()));
      return;
    }
    toValues();
  }
  array_.push_back(std::move(value));
}

// Gives the position in hash_, or -1. That position holds only until the next erase, which shifts
// the later entries down.
std::ptrdiff_t Table::findKeyed(const Value& key) const {
  if (index_) {
    auto it = index_->find(key);
    return it == index_->end() ? -1 : static_cast<std::ptrdiff_t>(it->second);
  }
  if (key.kind_ == Kind::Text) {
    // Text keys are the common case (record fields, object fields). Callers that
    // read the same field of many objects share one key text, so a first pass
    // matches by pointer alone and reads no key's characters; only then are the
    // texts compared.
    const detail::TextRep* wanted = key.payload_.text;
    for (std::size_t i = 0; i < hash_.size(); ++i)
      if (hash_[i].first.kind_ == Kind::Text && hash_[i].first.payload_.text == wanted)
        return static_cast<std::ptrdiff_t>(i);
    for (std::size_t i = 0; i < hash_.size(); ++i) {
      const Value& k = hash_[i].first;
      if (k.kind_ != Kind::Text) continue;
      const detail::TextRep* have = k.payload_.text;
      if (have->text.size() == wanted->text.size() && have->text == wanted->text) return static_cast<std::ptrdiff_t>(i);
    }
    return -1;
  }
  for (std::size_t i = 0; i < hash_.size(); ++i)
    if (hash_[i].first == key) return static_cast<std::ptrdiff_t>(i);
  return -1;
}

void Table::rebuildIndex() {
  // At 16 entries or fewer the index is dropped and findKeyed() scans instead. Above that it is
  // refilled from scratch, since erasing from the middle of hash_ changes the positions after it.
  if (hash_.size() <= kIndexThreshold) {
    index_.reset();
    return;
  }
  if (!index_) index_ = std::make_unique<std::unordered_map<Value, std::uint32_t, ValueHash>>();
  index_->clear();
  index_->reserve(hash_.size() * 2);
  for (std::size_t i = 0; i < hash_.size(); ++i) index_->emplace(hash_[i].first, static_cast<std::uint32_t>(i));
}

Value Table::get(const Value& key) const {
  // Whole-number keys within 1..n are read straight from the positional part. One beyond n, such
  // as 9 in a table of length 3, falls through to the keyed part.
  std::size_t pos = positionOf(key);
  if (pos != 0 && pos <= length())
    return cells_.empty() ? array_[pos - 1] : Value(static_cast<double>(cells_[pos - 1]));
  if (!validKey(key) || hash_.empty()) return {};
  std::ptrdiff_t i = findKeyed(normalKey(key));
  return i < 0 ? Value() : hash_[static_cast<std::size_t>(i)].second;
}

// Run after the positional part has grown or been replaced. With positions 1..2 and keyed entries
// 4 and 5, setting 3 makes the length 3; then 4 and 5 are moved over in turn and the length ends
// at 5.
void Table::migrateFromKeyed() {
  // Pull keys n+1, n+2, ... out of the keyed part while they follow the positional run.
  while (!hash_.empty()) {
    Value next(static_cast<double>(length() + 1));
    std::ptrdiff_t i = findKeyed(next);
    if (i < 0) break;
    pushPositional(std::move(hash_[static_cast<std::size_t>(i)].second));
    hash_.erase(hash_.begin() + i);
    rebuildIndex();
  }
}

void Table::set(const Value& rawKey, Value value) {
  if (!validKey(rawKey)) return;
  Value key = normalKey(rawKey);
  if (std::size_t pos = positionOf(key)) {
    if (pos <= length()) {
      if (!cells_.empty()) {
        if (isCell(value)) {
          cells_[pos - 1] = static_cast<std::uint32_t>(value.asNumber());
          return;
        }
        // An absent value is no cell either, so removal also comes through here; the code below
        // works on array_, which is empty in the cell form.
        toValues();
      }
      if (!value.isAbsent()) {
        array_[pos - 1] = std::move(value);
        return;
      }
      // Removing inside the run: the entries after it move to the keyed part.
      std::vector<Value> tail(std::make_move_iterator(array_.begin() + static_cast<std::ptrdiff_t>(pos)),
                              std::make_move_iterator(array_.end()));
      // Setting key 2 to absent in [a, b, c, d] leaves [a], and c and d become keyed entries 3 and
      // 4. The length drops from 4 to 1, but both stay readable under their old keys.
      array_.resize(pos - 1);
      for (std::size_t i = 0; i < tail.size(); ++i)
        hash_.emplace_back(Value(static_cast<double>(pos + 1 + i)), std::move(tail[i]));
      rebuildIndex();
      return;
    }
    if (pos == length() + 1 && !value.isAbsent()) {
      // An entry already keyed n + 1 is removed first, so the key does not end up in both parts.
      std::ptrdiff_t i = findKeyed(key);
      if (i >= 0) {
        hash_.erase(hash_.begin() + i);
        rebuildIndex();
      }
      pushPositional(std::move(value));
      migrateFromKeyed();
      return;
    }
  }
  std::ptrdiff_t i = findKeyed(key);
  if (value.isAbsent()) {
    if (i >= 0) {
      // Erasing keeps the insertion order of the rest but shifts their positions, so the index
      // must be rebuilt.
      hash_.erase(hash_.begin() + i);
      rebuildIndex();
    }
    return;
  }
  if (i >= 0) {
    // Overwriting keeps the entry's place in the insertion order, and the index stays valid.
    hash_[static_cast<std::size_t>(i)].second = std::move(value);
    return;
  }
  if (hash_.capacity() == 0) hash_.reserve(4);
  hash_.emplace_back(std::move(key), std::move(value));
  // A new entry goes at the end and moves no other, so an existing index needs just one more pair.
  // Without one, the 17th entry triggers the first build.
  if (index_)
    index_->emplace(hash_.back().first, static_cast<std::uint32_t>(hash_.size() - 1));
  else if (hash_.size() > kIndexThreshold)
    rebuildIndex();
}

// Goes through set() at n + 1, so later keys can join the run: appending to a table with position
// 1 and a keyed 3 fills 2 and leaves the length at 3.
void Table::append(Value value) {
  if (value.isAbsent()) return;
  set(Value(static_cast<double>(length() + 1)), std::move(value));
}

void Table::assignPositional(std::vector<Value> items) {
  // Stop at the first hole: the positional part has no gaps.
  std::size_t n = 0;
  while (n < items.size() && !items[n].isAbsent()) ++n;
  // Items past the hole keep their numbers as keyed entries: for [5, nil, 7] the run is [5] and 7
  // is stored under key 3.
  for (std::size_t i = n + 1; i < items.size(); ++i)
    if (!items[i].isAbsent()) hash_.emplace_back(Value(static_cast<double>(i + 1)), std::move(items[i]));
  items.resize(n);
  std::vector<std::uint32_t>().swap(cells_);
  bool allCells = n > 0;
  for (std::size_t i = 0; i < n && allCells; ++i) allCells = isCell(items[i]);
  if (allCells) {
    std::vector<std::uint32_t> cells(n);
    for (std::size_t i = 0; i < n; ++i) cells[i] = static_cast<std::uint32_t>(items[i].asNumber());
    items = {};
    array_.clear();
    cells_ = std::move(cells);
  } else {
    array_ = std::move(items);
  }
  // The index must cover the entries just added before migrateFromKeyed() searches through it.
  rebuildIndex();
  migrateFromKeyed();
}

void Table::assignCells(std::vector<std::uint32_t> cells) {
  // The old values are held until the function returns, so they are released only after the table
  // is in its new state.
  std::vector<Value> old = std::move(array_);
  array_.clear();
  cells_ = std::move(cells);
  rebuildIndex();
  migrateFromKeyed();
}

// ---- Object --------------------------------------------------------------

Object::~Object() = default;

// Value::get() and Value::set() reach objects through this pair. The base versions use the
// object's own field table, with the same key rules as Table.
Value Object::getField(const Value& key) const { return fields_.get(key); }
void Object::setField(const Value& key, Value value) { fields_.set(key, std::move(value)); }

// Entries go in one by one through set(), so a repeated key keeps its last value, an absent value
// stores nothing, and keys 1, 2, 3 given in order form the positional part.
Value makeTable(std::initializer_list<std::pair<Value, Value>> entries) {
  Value t = Value::table();
  for (const auto& [k, v] : entries) t.set(k, v);
  return t;
}

}  // namespace platform
