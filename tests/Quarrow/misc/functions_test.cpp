// The property language: value forms, tag sets, property sets with their prefixes and
// escape marks, the dotted-name rule, and the geometry and argument helpers.
// Tables are compared through a small printer that tells number keys from text keys.
#include "Quarrow/quarrow_core/misc/functions.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "Quarrow/quarrow_core/external/tellwick.hpp"
#include "Quarrow/quarrow_core/load/paths.hpp"
#include "Quarrow/quarrow_core/misc/geometry.hpp"
#include "Quarrow/quarrow_core/misc/settings.hpp"
#include "quarrow_platform/console/Console.hpp"

namespace fn = quarrow::functions;
namespace geo = quarrow::geometry;
namespace settings = quarrow::settings;
using platform::Value;

namespace {

// Console output is compared whole, so these sequences must match byte for byte, including the
// order of the two codes inside RED and RESET.
const std::string E = "\x1b";
const std::string RED = E + "[31m" + E + "[1m";
const std::string RESET = E + "[30m" + E + "[0m";
const std::string CODE = E + "[35m";

// Texts quoted, numbers bare, tables as {key=value,...} in table order.
std::string show(const Value& v) {
  // Quoting is what separates the text 55 (printed "55") from the number 55 (printed 55). Quotes
  // inside a text are not escaped, so the two-character text "a prints as ""a". Nested tables
  // recurse, so a table must not hold itself.
  switch (v.kind()) {
    case platform::Kind::Absent: return "nil";
    case platform::Kind::Text: return "\"" + std::string(v.asText()) + "\"";
    case platform::Kind::Table: {
      std::string out = "{";
      bool first = true;
      v.asTable()->forEach([&](const Value& k, const Value& x) {
        if (!first) out += ",";
        first = false;
        out += show(k) + "=" + show(x);
      });
      return out + "}";
    }
    default: return v.toString();
  }
}

using Entries = std::vector<std::pair<std::string, Value>>;

// Entries go in one by one in the order given, and a repeated name keeps only its last value.
Value propertyTable(const Entries& entries) {
  Value t = Value::table();
  for (const auto& [k, v] : entries) t.set(k, v);
  return t;
}

// Everything a property set holds beyond its fresh defaults, part by part:
// "part:key=value" joined by "; ".
std::string placed(const Value& set) {
  // The parts are listed in a fixed order: physics bodies, object, layer, props, anim, options,
  // nodot, usedot. Expected strings must follow it, as in "physics2:enabled=true;
  // options:physicsBodyCount=2".
  std::vector<std::string> out;
  // `skip` is a plain function pointer, so the lambdas passed for it cannot capture anything; null
  // lists every entry.
  auto list = [&](const char* part, const Value& table, bool (*skip)(const Value&, const Value&)) {
    // A set made without the layer flag has no layer table, and such a part simply adds nothing.
    if (!table.isTable()) return;
    table.asTable()->forEach([&](const Value& k, const Value& v) {
      if (!skip || !skip(k, v)) out.push_back(std::string(part) + ":" + k.toString() + "=" + show(v));
    });
  };
  // Bodies count from 1, so the first one is labelled "physics1" even when the property was
  // written with the bare "physics:" prefix.
  Value physics = set.get("physics");
  for (std::size_t i = 1; i <= physics.length(); ++i)
    list(("physics" + std::to_string(i)).c_str(), physics.get(static_cast<double>(i)), nullptr);
  list("object", set.get("object"), nullptr);
  list("layer", set.get("layer"), nullptr);
  list("props", set.get("props"), nullptr);
  // Only the default values are hidden: a currentFrame other than 1 or a filled tiles table still
  // shows up.
  list("anim", set.get("anim"), [](const Value& k, const Value& v) {
    return (k == Value("currentFrame") && v == Value(1)) ||
           (k == Value("tiles") && v.isTable() && v.asTable()->empty());
  });
  // The two mark tables get their own listing below, and a body count of 1 is the fresh default.
  // Any other count, and any further option such as physicsExistent, is reported.
  list("options", set.get("options"), [](const Value& k, const Value& v) {
    return k == Value("nodot") || k == Value("usedot") || (k == Value("physicsBodyCount") && v == Value(1));
  });
  list("nodot", set.get("options").get("nodot"), nullptr);
  list("usedot", set.get("options").get("usedot"), nullptr);
  std::string joined;
  for (const auto& s : out) joined += (joined.empty() ? "" : "; ") + s;
  return joined;
}

// Settings are shared by the whole process and many tests change them, so they are reset on both
// sides of each test. The message indent is reset as well, since some tests compare console lines
// exactly.
struct FunctionsTest : ::testing::Test {
  void SetUp() override {
    settings::reset();
    quarrow::tellwick::resetIndent();
  }
  void TearDown() override { settings::reset(); }
};

using PropertyValueTest = FunctionsTest;
using PropertySetTest = FunctionsTest;
using DottedNameTest = FunctionsTest;
using HelperTest = FunctionsTest;

// A display-object stand-in: `x` is a real member, every other name a field.
struct Sprite : platform::Object {
  double x = 0;
  // A write to "x" that goes through setField lands in the member and never in the generic fields,
  // which lets a test tell a routed write from one put straight into the field table.
  Value getField(const Value& key) const override { return key == Value("x") ? Value(x) : Object::getField(key); }
  void setField(const Value& key, Value value) override {
    if (key == Value("x"))
      x = value.asNumber();
    else
      Object::setField(key, std::move(value));
  }
};

}  // namespace

TEST_F(PropertyValueTest, TextForms) {
  struct Case {
    const char* text;
    std::string expected;
  };
  // Bare results were converted, quoted ones stayed text. A plain number needs at least two
  // digits: "55", "-12" and "1.5" convert, while "5" and "-5" do not, nor do "1e3", ".5" and "5.".
  // Surrounding quotes are removed and protect the content, so "55" in quotes stays text and a
  // quoted !math! is not evaluated. Prefixes are case-sensitive. Bad or empty JSON and empty math
  // give an absent value, but an empty "!!!" gives an empty table.
  const Case cases[] = {
      {"true", "true"},
      {"false", "false"},
      {"True", "\"True\""},
      {"55", "55"},
      {"5", "\"5\""},
      {"-12", "-12"},
      {"-5", "\"-5\""},
      {"1.5", "1.5"},
      {"-1.25", "-1.25"},
      {"007", "7"},
      {"1e3", "\"1e3\""},
      {".5", "\".5\""},
      {"5.", "\"5.\""},
      {"1.2.3", "\"1.2.3\""},
      {" 55", "\" 55\""},
      {"\"hi\"", "\"hi\""},
      {"\"\"", "\"\""},
      {"\"", "\"\""},
      {"\"a", "\"\"a\""},
      {"\"55\"", "\"55\""},
      {"\"!math!1+1\"", "\"!math!1+1\""},
      {"", "\"\""},
      {"hi there", "\"hi there\""},
      {"!json!{\"a\":[1,2]}", "{\"a\"={1=1,2=2}}"},
      {"!json!7", "7"},
      {"!json!{bad", "nil"},
      {"!json!", "nil"},
      {"!!!1, 2", "{1=1,2=2}"},
      {"!!!start: 1, count: 4", "{\"start\"=1,\"count\"=4}"},
      {"!!!", "{}"},
      {"!math!2+3*4", "14"},
      {"!math!screenWidth/2", "240"},
      {"!math!abc", "\"abc\""},
      {"!math!", "nil"},
      {"!tags!a,b", "{\"a\"=true,\"b\"=true}"},
      {"!TAGS!a", "\"!TAGS!a\""},
  };
  for (const auto& c : cases) EXPECT_EQ(show(fn::stringToValue(c.text)), c.expected) << c.text;
}

TEST_F(PropertyValueTest, ValuesThatAreNotTextsPassThrough) {
  Value table = Value::table();
  // Table values compare by identity here (FreshSet relies on two empty tables being unequal), so
  // the last case shows that the same table comes back, not a copy.
  const Value cases[] = {Value(), Value(5), Value(0.5), Value(true), Value(false), table};
  for (const auto& v : cases) EXPECT_EQ(fn::stringToValue(v), v) << show(v);
}

TEST_F(PropertyValueTest, TagSets) {
  struct Case {
    const char* text;
    std::set<std::string> tags;
  };
  // A tag that ends at a comma loses its leading white space but keeps inner and trailing spaces:
  // "a, b ,c" gives "b " with its space. The last tag is only the unbroken run of characters at
  // the very end, so "blue ball" leaves "ball", and "a, b " has no last tag because it ends in a
  // space. An empty tag counts before a comma but not at the end.
  const Case cases[] = {
      {"a, b ,c", {"a", "b ", "c"}},
      {"big red, blue ball", {"big red", "ball"}},
      {"solid", {"solid"}},
      {"a, b ", {"a"}},
      {"", {}},
      {"a,,b", {"a", "", "b"}},
      {",", {""}},
      {"  x", {"x"}},
      {"a,\tb\n", {"a"}},
      {"x ,\t y", {"x ", "y"}},
  };
  for (const auto& c : cases) {
    Value tags = fn::stringToValue(std::string("!tags!") + c.text);
    ASSERT_TRUE(tags.isTable()) << c.text;
    // Collected into a sorted set, so the order of the tags in the table is not part of the check.
    std::set<std::string> got;
    tags.asTable()->forEach([&](const Value& k, const Value& v) {
      EXPECT_EQ(v, Value(true)) << c.text;
      got.insert(std::string(k.asText()));
    });
    EXPECT_EQ(got, c.tags) << c.text;
  }
}

TEST_F(PropertyValueTest, MathSeesTheVariablesAsTheyAreNow) {
  settings::setMathVariable("n", 3);
  EXPECT_EQ(fn::stringToValue("!math!n*2"), Value(6));
  settings::setMathVariable("n", 5);
  EXPECT_EQ(fn::stringToValue("!math!n*2"), Value(10));
  settings::removeMathVariable("n");
  // Without the variable, n evaluates to the text "n", and a text times 2 is that text repeated,
  // hence "nn".
  EXPECT_EQ(fn::stringToValue("!math!n*2"), Value("nn"));  // a name that is no variable is its own text

  // A replaced table is the one read, and a write straight into it counts too.
  Value mine = Value::table();
  settings::set("mathVariables", mine);
  // The settings hold this very table, not a copy, so a key added after the set call is visible: 4
  // + 1 = 5. The built-in variables went away with the old table, so screenWidth now evaluates to
  // its own name.
  mine.set("k", 4);
  EXPECT_EQ(fn::stringToValue("!math!k+1"), Value(5));
  EXPECT_EQ(fn::stringToValue("!math!screenWidth"), Value("screenWidth"));
}

TEST_F(PropertyValueTest, EvalIsTheDeprecatedMath) {
  platform::console::Capture console;
  // The current prefix runs first to show that it prints nothing; the single line counted below
  // therefore comes from !eval! alone.
  EXPECT_EQ(fn::stringToValue("!math!2*3"), Value(6));
  EXPECT_TRUE(console.lines().empty());
  EXPECT_EQ(fn::stringToValue("!eval!2*3"), Value(6));
  ASSERT_EQ(console.lines().size(), 1u);
  // The colour goes back to RED after each highlighted prefix. The message ends on one, which is
  // why RED stands directly before RESET.
  EXPECT_EQ(console.lines()[0], RED + "Warning: " + CODE + "!eval!" + RED + " prefix has been deprecated in favor of " +
                                    CODE + "!math!" + RED + RESET);
}

TEST_F(PropertyValueTest, EvaluationErrorsStopTheSet) {
  platform::console::Capture console;
  EXPECT_THROW(fn::stringToValue("!math!(2+3"), quarrow::EngineError);
  // The error passes through getProperties, so the caller gets no set at all, not even one with
  // the valid "ok" entry. The two expressions cover a missing closing parenthesis and a surplus
  // one.
  EXPECT_THROW(fn::getProperties(propertyTable({{"ok", "1"}, {"bad", "!math!2+3)"}})), quarrow::EngineError);
  EXPECT_NE(console.text().find("Mismatched parentheses"), std::string::npos);
}

TEST_F(PropertySetTest, FreshSet) {
  // The printer follows table order, so this also fixes the order in which the parts are created;
  // the layer part, when asked for, comes last. An absent property table gives the same set as an
  // empty one.
  const std::string common =
      "\"options\"={\"nodot\"={},\"usedot\"={},\"physicsBodyCount\"=1},\"physics\"={1={}},\"object\"={},"
      "\"props\"={},\"anim\"={\"currentFrame\"=1,\"tiles\"={}}";
  EXPECT_EQ(show(fn::getProperties(Value::table(), "tiles", true)), "{" + common + ",\"layer\"={}}");
  EXPECT_EQ(show(fn::getProperties(Value::table())), "{" + common + "}");
  EXPECT_EQ(show(fn::getProperties(Value(), "objects", false)), "{" + common + "}");
  // Each call gives a new set.
  Value a = fn::getProperties(Value::table());
  Value b = fn::getProperties(Value::table());
  // Both tables are empty, so they differ only by identity. If sets shared a part, properties of
  // one object would turn up in another.
  EXPECT_NE(a.get("object"), b.get("object"));
}

TEST_F(PropertySetTest, NamesAndPrefixes) {
  struct Case {
    const char* prefix;
    bool layer;
    Entries entries;
    std::string expected;
  };
  // With the layer flag, the given prefix selects the object part and unprefixed names go to the
  // layer part. Without it, "self:" and unprefixed names go to the object part, and the given
  // prefix means nothing. An unknown prefix stays in the name, as in "object:layer:x=10". On a
  // layer, "physics:enabled" becomes the option physicsExistent, and only for a boolean: "yes" is
  // dropped. A body is added only as the next in line: 2 after the initial 1, but not 3 or 0.
  const Case cases[] = {
      // A tile layer's table.
      {"tiles", true, {{"physics:enabled", "true"}}, "options:physicsExistent=true"},
      {"tiles", true, {{"physics1:enabled", "false"}}, "options:physicsExistent=false"},
      {"tiles", true, {{"physics:enabled", "yes"}}, ""},
      {"tiles", true, {{"!nodot!physics:enabled", "true"}}, "options:physicsExistent=true"},
      {"tiles", true, {{"physics2:enabled", "true"}}, "physics2:enabled=true; options:physicsBodyCount=2"},
      {"tiles", true, {{"tiles:name", "wall"}}, "object:name=\"wall\""},
      {"tiles", true, {{"layer:xParallax", "0.5"}}, "layer:xParallax=0.5"},
      {"tiles", true, {{"xParallax", "0.5"}}, "layer:xParallax=0.5"},
      {"tiles", true, {{"props:kind", "stone"}}, "props:kind=\"stone\""},
      {"tiles", true, {{"anim:enabled", "true"}}, "anim:enabled=true"},
      {"tiles", true, {{"objects:name", "x"}}, "layer:objects:name=\"x\""},
      {"tiles", true, {{"self:name", "x"}}, "layer:self:name=\"x\""},
      {"objects", true, {{"objects:name", "x"}}, "object:name=\"x\""},
      // An object's table.
      {"object", false, {{"self:name", "hole"}}, "object:name=\"hole\""},
      {"object", false, {{"name", "hole"}}, "object:name=\"hole\""},
      {"object", false, {{"layer:x", "10"}}, "object:layer:x=10"},
      {"tiles", false, {{"tiles:name", "x"}}, "object:tiles:name=\"x\""},
      {"object", false, {{"props:", "x"}}, "props:=\"x\""},
      {"object", false, {{"physicsX:radius", "16"}}, "object:physicsX:radius=16"},
      {"object", false, {{"physics12", "16"}}, "object:physics12=16"},
      {"object", false, {{"Physics:radius", "16"}}, "object:Physics:radius=16"},
      // Physics bodies.
      {"object", false, {{"physics:radius", "16"}}, "physics1:radius=16"},
      {"object",
       false,
       {{"physics:radius", "16"}, {"physics2:radius", "16"}},
       "physics1:radius=16; physics2:radius=16; options:physicsBodyCount=2"},
      {"object", false, {{"physics:radius", "16"}, {"physics3:radius", "16"}}, "physics1:radius=16"},
      {"object", false, {{"physics02:radius", "16"}}, "physics2:radius=16; options:physicsBodyCount=2"},
      {"object", false, {{"physics0:radius", "16"}}, ""},
      {"object", false, {{"physics2:a.b", "10"}}, "physics2:a.b=10; options:physicsBodyCount=2"},
      // Values: absent stores nothing, typed values stay as they are.
      {"object", false, {{"name", "!json!{"}}, ""},
      {"object", false, {{"name", Value(5)}, {"solid", Value(true)}}, "object:name=5; object:solid=true"},
      // Escape marks are recorded for the entry name, whatever its part.
      {"object", false, {{"!nodot!props:a.b", "x"}}, "props:a.b=\"x\"; nodot:a.b=true"},
      {"object", false, {{"!dot!a.b", "x"}}, "object:a.b=\"x\"; usedot:a.b=true"},
      {"object", false, {{"!dot!!nodot!a", "x"}}, "object:!nodot!a=\"x\"; usedot:!nodot!a=true"},
      {"object", false, {{"!nodot!name", "!json!{"}}, "nodot:name=true"},
  };
  for (const auto& c : cases) {
    Value set = fn::getProperties(propertyTable(c.entries), c.prefix, c.layer);
    // Names the case by its first entry, so every case needs at least one.
    std::string where = c.entries.front().first + " (" + c.prefix + (c.layer ? ", layer)" : ")");
    EXPECT_EQ(placed(set), c.expected) << where;
    // The number of body tables must equal the recorded count. This is checked apart because the
    // printer hides a count of 1.
    EXPECT_EQ(set.get("physics").length(), set.get("options").get("physicsBodyCount").asNumber()) << where;
  }
}

TEST_F(PropertySetTest, NonTextNamesAreSkipped) {
  Value table = Value::table();
  table.set(1, "x");
  table.set(true, "y");
  table.set("name", "z");
  // The entries under 1 and true must not appear in any part, so the whole set is printed rather
  // than just the object part.
  EXPECT_EQ(placed(fn::getProperties(table)), "object:name=\"z\"");
}

TEST_F(PropertySetTest, SpaceAfterEscapedPrefix) {
  struct Case {
    bool space;
    const char* name;
    std::string expected;
  };
  // With the setting on, exactly one character after the mark is cut. With it off, the space
  // belongs to the name, and the mark is recorded under that same name, " a.b", so that the two
  // still match.
  const Case cases[] = {
      {true, "!dot! a.b", "object:a.b=1; usedot:a.b=true"},
      {false, "!dot! a.b", "object: a.b=1; usedot: a.b=true"},
      {true, "!nodot! a.b", "object:a.b=1; nodot:a.b=true"},
      {true, "!nodot!xa.b", "object:a.b=1; nodot:a.b=true"},  // the character after the mark goes, whatever it is
      {true, " a.b", "object: a.b=1"},                        // no mark, nothing cut
  };
  for (const auto& c : cases) {
    settings::set("spaceAfterEscapedPrefix", c.space);
    // The value is written as JSON because a bare "1" has a single digit and would stay text.
    EXPECT_EQ(placed(fn::getProperties(propertyTable({{c.name, "!json!1"}}))), c.expected) << c.name << " " << c.space;
  }
}

TEST_F(DottedNameTest, AddPropertiesAppliesTheRule) {
  struct Case {
    bool dotImpliesTable;
    Entries entries;
    const char* part;
    std::string expected;
  };
  // Marks are kept by entry name without its part, so "!nodot!a.b" also governs "props:a.b". When
  // a name carries both marks, nodot wins. Segments turn into keys by the same value forms as
  // property values: "10" becomes the number 10, while the single digit "1" stays text. A part the
  // set does not have leaves the target untouched.
  const Case cases[] = {
      {true, {{"a.b.c", "10"}}, "object", "{\"a\"={\"b\"={\"c\"=10}}}"},
      {true, {{"!nodot!a.b", "10"}}, "object", "{\"a.b\"=10}"},
      {true, {{"a.10.b", "x"}}, "object", "{\"a\"={10={\"b\"=\"x\"}}}"},
      {true, {{"a.1.b", "x"}}, "object", "{\"a\"={\"1\"={\"b\"=\"x\"}}}"},
      {true, {{"a.b", "x"}, {"a.c", "y"}}, "object", "{\"a\"={\"b\"=\"x\",\"c\"=\"y\"}}"},
      {false, {{"a.b", "10"}}, "object", "{\"a.b\"=10}"},
      {false, {{"!dot!a.b", "10"}}, "object", "{\"a\"={\"b\"=10}}"},
      // A mark on one entry governs every entry of the set with that name.
      {true, {{"!nodot!a.b", "x"}, {"props:a.b", "y"}}, "props", "{\"a.b\"=\"y\"}"},
      {false, {{"!dot!props:a.b", "x"}, {"a.b", "y"}}, "object", "{\"a\"={\"b\"=\"y\"}}"},
      {false, {{"!dot!a.b", "x"}, {"!nodot!props:a.b", "y"}}, "object", "{\"a.b\"=\"x\"}"},
      {true, {{"props:p.q", "x"}, {"o.p", "y"}}, "props", "{\"p\"={\"q\"=\"x\"}}"},
      {true, {{"xParallax", "0.5"}}, "layer", "{}"},  // no layer part without the layer flag
      {true, {{"a.b", "x"}}, "nosuchpart", "{}"},
  };
  for (const auto& c : cases) {
    settings::set("dotImpliesTable", c.dotImpliesTable);
    Value target = Value::table();
    // The set itself stores dotted names flat; they are split into tables only here, when a part
    // is copied to its target.
    fn::addProperties(fn::getProperties(propertyTable(c.entries), "object", false), c.part, target);
    EXPECT_EQ(show(target), c.expected) << c.entries.front().first << " -> " << c.part;
  }
}

TEST_F(DottedNameTest, LayerPartOfALayerSet) {
  Value set = fn::getProperties(propertyTable({{"layer:cam.x", "10"}, {"tiles:name", "wall"}}), "tiles", true);
  Value layer = Value::table(), tile = Value::table();
  fn::addProperties(set, "layer", layer);
  // One set serves two targets: "layer:cam.x" must reach only the layer, and "tiles:name" only the
  // tile.
  fn::addProperties(set, "object", tile);
  EXPECT_EQ(show(layer), "{\"cam\"={\"x\"=10}}");
  EXPECT_EQ(show(tile), "{\"name\"=\"wall\"}");
}

TEST_F(DottedNameTest, ObjectTargetsGetTheirFieldsRouted) {
  auto* sprite = new Sprite;
  auto* child = new Sprite;
  Value target(sprite);
  // The child has to be in place before the properties are added, so that "child.x" finds an
  // object to walk into. Nothing is held under "a", so "a.b" gets a new table there.
  target.set("child", Value(child));
  Value set = fn::getProperties(propertyTable({{"x", "12"}, {"name", "wall"}, {"child.x", "34"}, {"a.b", "c"}}));
  fn::addProperties(set, "object", target);
  EXPECT_EQ(sprite->x, 12);
  EXPECT_EQ(child->x, 34);  // walked into the object held under `child`
  EXPECT_TRUE(sprite->fields().get(Value("x")).isAbsent());
  EXPECT_EQ(target.get("name"), Value("wall"));
  EXPECT_EQ(show(target.get("a")), "{\"b\"=\"c\"}");
}

TEST_F(DottedNameTest, SetPropertySegments) {
  struct Case {
    const char* name;
    std::string expected;
  };
  // Only the run of characters right before a dot makes a segment, so a space or slash discards
  // what precedes it: "a b.c" becomes b, then c. Empty segments between dots are skipped, but a
  // name with nothing before its only dot, ".a", is kept whole. Segments go through the value
  // forms: quotes come off, "true" becomes a boolean key, and "007" becomes 7. "-1.5" splits at
  // its dot into two single-digit texts.
  const Case cases[] = {
      {"a.b.c", "{\"a\"={\"b\"={\"c\"=\"v\"}}}"},
      {"plain", "{\"plain\"=\"v\"}"},
      {"a..b", "{\"a\"={\"b\"=\"v\"}}"},
      {".a", "{\".a\"=\"v\"}"},
      {"a b.c", "{\"b\"={\"c\"=\"v\"}}"},
      {"a.b c", "{\"a\"={\"c\"=\"v\"}}"},
      {"a/b.c", "{\"b\"={\"c\"=\"v\"}}"},
      {"x.\"q\".y", "{\"x\"={\"q\"={\"y\"=\"v\"}}}"},
      {"a.true.b", "{\"a\"={true={\"b\"=\"v\"}}}"},
      {"a.007", "{\"a\"={7=\"v\"}}"},
      {"-1.5", "{\"-1\"={\"5\"=\"v\"}}"},
      {"10.20", "{10={20=\"v\"}}"},
      // A segment that cannot be a key keeps its text.
      {"a.!json!x.b", "{\"a\"={\"!json!x\"={\"b\"=\"v\"}}}"},
      // No last segment: the whole name, as written.
      {"a.b.", "{\"a.b.\"=\"v\"}"},
      {"a.b/", "{\"a.b/\"=\"v\"}"},
  };
  for (const auto& c : cases) {
    Value target = Value::table();
    fn::setProperty(target, c.name, "v");
    EXPECT_EQ(show(target), c.expected) << c.name;
  }
}

// Each segment of a dotted name is a table, made again for every tile and object
// the name reaches; a name of thousands of segments would eat the memory of a few
// kilobytes of map many times over, so names deeper than the limit are refused.
TEST_F(DottedNameTest, NamesNestAtMostTheLimitDeep) {
  // The count covers the tables, not the final key: three segments give "a.a.a.z", which counts 3.
  // An empty `last` leaves a trailing dot, so the name has no last segment and is stored as
  // written.
  auto dotted = [](std::size_t segments, const std::string& last = "z") {
    std::string name;
    for (std::size_t i = 0; i < segments; ++i) name += "a.";
    return name + last;
  };
  struct Case {
    std::string name;
    std::size_t counted;  // dottedSegments
    bool refused;
  };
  // Counting stops one past the limit, so 70000 segments report the same number as limit + 1.
  const Case cases[] = {
      {dotted(fn::kMaxDottedSegments), fn::kMaxDottedSegments, false},
      {dotted(fn::kMaxDottedSegments + 1), fn::kMaxDottedSegments + 1, true},
      {dotted(70000), fn::kMaxDottedSegments + 1, true},
      // Stored as written: no tables, so no limit.
      {dotted(70000, ""), 0, false},
      {"plain", 0, false},
  };
  platform::console::Capture console;
  for (const Case& c : cases) {
    // The longest name here has 140001 characters, so only its start goes into the trace.
    SCOPED_TRACE(c.name.substr(0, 20) + "... (" + std::to_string(c.name.size()) + " characters)");
    EXPECT_EQ(fn::dottedSegments(c.name), c.counted);
    // One capture spans all the cases; without clearing it, the line count of a refused name would
    // include earlier messages.
    console.clear();
    Value target = Value::table();
    if (c.refused) {
      EXPECT_THROW(fn::setProperty(target, c.name, "v"), quarrow::EngineError);
      ASSERT_EQ(console.lines().size(), 1u);
      EXPECT_NE(console.lines()[0].find("nests more than 64 tables deep"), std::string::npos) << console.lines()[0];
      EXPECT_LT(console.lines()[0].size(), 200u) << "the name is shortened in the message";
      EXPECT_TRUE(target.asTable()->empty()) << "nothing is built before the refusal";
    } else {
      fn::setProperty(target, c.name, "v");
      // The target itself is counted too, so 64 segments give a depth of 65. A name stored as
      // written leaves nothing under "a", and the depth stays 1.
      std::size_t depth = 0;
      for (Value t = target; t.isTable(); t = t.get("a")) ++depth;
      EXPECT_EQ(depth, c.counted + 1);
    }
  }
}

TEST_F(DottedNameTest, ValuesInTheWayAreKept) {
  struct Case {
    const char* name;
    std::string expected;
  };
  // When a step of the path holds something other than a table, that value stays, and the whole
  // dotted name becomes a key of the outermost target: "t.u.c" is not stored inside t. A missing
  // step, such as z, is created within the table already there.
  const Case cases[] = {
      {"n.b", "{\"n\"=5,\"t\"={\"u\"=\"w\"},\"n.b\"=\"v\"}"},
      {"t.u.c", "{\"n\"=5,\"t\"={\"u\"=\"w\"},\"t.u.c\"=\"v\"}"},
      {"t.u", "{\"n\"=5,\"t\"={\"u\"=\"v\"}}"},  // the last segment is simply replaced
      {"t.z.c", "{\"n\"=5,\"t\"={\"u\"=\"w\",\"z\"={\"c\"=\"v\"}}}"},
  };
  for (const auto& c : cases) {
    // Built anew for each case, because setProperty changes its target.
    Value target = platform::makeTable({{"n", 5}, {"t", platform::makeTable({{"u", "w"}})}});
    fn::setProperty(target, c.name, "v");
    EXPECT_EQ(show(target), c.expected) << c.name;
  }
}

TEST_F(HelperTest, GetDirectory) {
  struct Case {
    std::vector<const char*> dirs;
    const char* path;
    std::string dir, rest;
  };
  // Each leading "../" removes the last directory and is cut from the path. Going up three levels
  // from two directories stops at the empty one and still uses up all three. A "../" further
  // inside the path is left alone.
  const Case cases[] = {
      {{"maps", "level1"}, "../tiles/set.png", "maps", "tiles/set.png"},
      {{"maps", "level1"}, "../../../x.png", "", "x.png"},
      {{"maps", "level1"}, "set.png", "maps/level1", "set.png"},
      {{"maps", "level1"}, "a/../b.png", "maps/level1", "a/../b.png"},
      {{}, "x.png", "", "x.png"},
  };
  for (const auto& c : cases) {
    Value dirs = Value::table();
    for (const char* d : c.dirs) dirs.asTable()->append(d);
    auto [dir, rest] = quarrow::paths::getDirectory(dirs, c.path);
    EXPECT_EQ(dir, c.dir) << c.path;
    EXPECT_EQ(rest, c.rest) << c.path;
  }
}

TEST_F(HelperTest, Polygons) {
  struct Case {
    Value coords;
    bool clockwise;
    std::string reversed;
    bool flips;  // reversing turns the direction (not for a degenerate polygon)
  };
  // Clockwise is meant with y growing downwards. For the first square the sum of x1*y2 - x2*y1
  // over its edges is 0 + 100 + 100 + 0 = 200, and positive is clockwise. The points 1,2 3,4 5,6
  // lie on one line and sum to 0, which counts as not clockwise in either order. Reversal swaps
  // whole points, keeping x before y.
  const Case cases[] = {
      {Value::list({0, 0, 10, 0, 10, 10, 0, 10}), true, "{1=0,2=10,3=10,4=10,5=10,6=0,7=0,8=0}", true},
      {Value::list({0, 10, 10, 10, 10, 0, 0, 0}), false, "{1=0,2=0,3=10,4=0,5=10,6=10,7=0,8=10}", true},
      {Value::list({1, 2, 3, 4, 5, 6}), false, "{1=5,2=6,3=3,4=4,5=1,6=2}", false},
      {Value::list({5, 5, 9, 7, 2, 8}), true, "{1=2,2=8,3=9,4=7,5=5,6=5}", true},
      {Value::list({1, 2, 3}), false, "{1=1,2=2}", false},  // an unpaired last coordinate is dropped
      {Value::table(), false, "{}", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(geo::isPolyClockwise(c.coords), c.clockwise) << show(c.coords);
    EXPECT_EQ(show(geo::reversePolygon(c.coords)), c.reversed) << show(c.coords);
    if (c.flips) {
      EXPECT_EQ(geo::isPolyClockwise(geo::reversePolygon(c.coords)), !c.clockwise) << show(c.coords);
    }
  }
}

TEST_F(HelperTest, SpliceTable) {
  // Only the keys of this first table matter, not their values, so "b" is looked up even though it
  // is false here. A key present in the primary table wins even with the value false, as "a"
  // shows; "c" is in neither source and is left out, and "z" was never asked for.
  Value keys = platform::makeTable({{"a", 1}, {"b", false}, {"c", "any"}, {1, 0}});
  Value primary = platform::makeTable({{"a", false}, {"z", 9}, {1, "p"}});
  Value fallback = platform::makeTable({{"a", 1}, {"b", 2}, {"z", 8}});
  EXPECT_EQ(show(fn::spliceTable(keys, primary, fallback)), "{1=\"p\",\"a\"=false,\"b\"=2}");
}

TEST_F(HelperTest, SmallNumberHelpers) {
  EXPECT_EQ(geo::clamp(-1, 0, 10), 0);
  EXPECT_EQ(geo::clamp(11, 0, 10), 10);
  EXPECT_EQ(geo::clamp(4.5, 0, 10), 4.5);
  EXPECT_EQ(show(geo::reverseTable(Value::list({1, "b", true}))), "{1=true,2=\"b\",3=1}");
  EXPECT_EQ(show(geo::reverseTable(Value::table())), "{}");
  struct Rot {
    double x, y, degrees, rx, ry;
  };
  // A positive angle turns the x axis towards the y axis: (1, 0) by 90 degrees gives (0, 1), and
  // (0, 2) gives (-2, 0).
  const Rot rots[] = {{1, 0, 90, 0, 1}, {1, 0, 180, -1, 0}, {0, 2, 90, -2, 0}, {3, 4, 0, 3, 4}, {1, 0, -90, 0, -1}};
  for (const auto& r : rots) {
    auto [x, y] = geo::rotatePoint(r.x, r.y, r.degrees);
    // Compared with a tolerance because the sine and cosine of such angles are not exact in
    // floating point.
    EXPECT_NEAR(x, r.rx, 1e-12) << r.degrees;
    EXPECT_NEAR(y, r.ry, 1e-12) << r.degrees;
  }
}

TEST_F(HelperTest, GetXY) {
  const std::string warning =
      RED + "Warning: Table-based XY location is deprecated. Send coordinates as two numbers." + RESET;
  struct Case {
    Value x, y;
    bool ok;
    double rx, ry;
    bool warned;
  };
  // A table's named pair is used only when both x and y are there; otherwise positions 1 and 2 are
  // read. So {7, 8, x=1} gives 7, 8, but adding y=2 gives 1, 2. Numbers written as text are
  // refused.
  const Case cases[] = {
      {3, 4, true, 3, 4, false},
      {platform::makeTable({{"x", 1}, {"y", 2}}), Value(), true, 1, 2, true},
      {Value::list({5, 6}), Value(), true, 5, 6, true},
      {platform::makeTable({{1, 7}, {2, 8}, {"x", 1}}), Value(), true, 7, 8, true},
      {platform::makeTable({{1, 7}, {2, 8}, {"x", 1}, {"y", 2}}), Value(), true, 1, 2, true},
      {3, Value(), false, 0, 0, false},
      {Value(), 4, false, 0, 0, false},
      {"3", 4, false, 0, 0, false},
      {platform::makeTable({{"x", 1}}), Value(), false, 0, 0, true},
  };
  for (const auto& c : cases) {
    // A new capture for each case, so the line counts below start from zero.
    platform::console::Capture console;
    std::string where = show(c.x) + ", " + show(c.y);
    if (c.ok) {
      auto [x, y] = geo::getXY(c.x, c.y);
      EXPECT_EQ(x, c.rx) << where;
      EXPECT_EQ(y, c.ry) << where;
      EXPECT_EQ(console.lines().size(), c.warned ? 1u : 0u) << where;
    } else {
      EXPECT_THROW(geo::getXY(c.x, c.y), quarrow::EngineError) << where;
      // A table that lacks a coordinate first draws the deprecation warning and then the error, so
      // the error is the last of two lines.
      ASSERT_EQ(console.lines().size(), c.warned ? 2u : 1u) << where;
      EXPECT_EQ(console.lines().back(), RED + "Error: Missing X- or Y-argument.\n(aborting)" + RESET) << where;
    }
    // The count check in the successful branch does not stop the test, so the first line is read
    // only if there is one.
    if (c.warned && !console.lines().empty()) {
      EXPECT_EQ(console.lines()[0], warning) << where;
    }
  }
}
