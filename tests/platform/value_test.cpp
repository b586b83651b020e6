// Value and Table: kinds, sharing, the positional part's no-gap rule, keys.
#include "quarrow_platform/value/Value.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

using platform::Kind;
using platform::makeTable;
using platform::Table;
using platform::Value;

// Of the kinds tried here, just absent and false count as false; the number 0 is true, as in Lua.
TEST(Value, KindsAndTruth) {
  struct Case {
    Value value;
    Kind kind;
    bool truthy;
  };
  const Case cases[] = {
      {Value(), Kind::Absent, false},   {Value(false), Kind::Boolean, false}, {Value(true), Kind::Boolean, true},
      {Value(0.0), Kind::Number, true}, {Value(""), Kind::Text, true},        {Value::table(), Kind::Table, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(c.value.kind(), c.kind) << c.value.toString();
    EXPECT_EQ(c.value.truthy(), c.truthy) << c.value.toString();
  }
}

TEST(Value, TablesAreSharedByReference) {
  Value a = Value::table();
  Value b = a;
  // The write goes through b and is read back through a, so copying a table Value copies a handle
  // and not the contents.
  b.set("x", 1);
  EXPECT_EQ(a.get("x"), Value(1));
  EXPECT_EQ(a, b);
  EXPECT_NE(a, Value::table());
  EXPECT_EQ(Value("abc"), Value(std::string("abc")));
}

TEST(Table, PositionalRunHasNoGaps) {
  Value t = Value::table();
  t.set(1, "a");
  t.set(3, "c");  // not contiguous: keyed part
  // Length counts the unbroken run from key 1, so with keys 1 and 3 set it is 1, although two
  // entries are stored.
  EXPECT_EQ(t.length(), 1u);
  t.set(2, "b");  // fills the gap and pulls 3 in
  EXPECT_EQ(t.length(), 3u);
  EXPECT_EQ(t.get(3), Value("c"));
  t.set(2, Value());  // a hole: 3 moves back to the keyed part
  EXPECT_EQ(t.length(), 1u);
  EXPECT_EQ(t.get(3), Value("c"));
  EXPECT_TRUE(t.get(2).isAbsent());
}

TEST(Table, KeysOfEveryKind) {
  Value t = Value::table();
  Value inner = Value::table();
  t.set(true, "yes");
  t.set(2.5, "half");
  t.set(inner, "by identity");
  // Stored under -0.0 and found below under 0.0: the two zeros are one key.
  t.set(-0.0, "zero");
  // Writes under a NaN or absent key are dropped without an error.
  t.set(std::nan(""), "never stored");
  t.set(Value(), "never stored");
  EXPECT_EQ(t.get(true), Value("yes"));
  EXPECT_EQ(t.get(2.5), Value("half"));
  EXPECT_EQ(t.get(inner), Value("by identity"));
  // This fresh table is as empty as inner, yet finds nothing: table keys match by identity, not by
  // content.
  EXPECT_TRUE(t.get(Value::table()).isAbsent());
  EXPECT_EQ(t.get(0.0), Value("zero"));
  // The four are true, 2.5, inner and zero; the two dropped writes add nothing.
  EXPECT_EQ(t.asTable()->size(), 4u);
}

TEST(Table, KeyedPartKeepsInsertionOrderAndIndexesLargeTables) {
  Value t = Value::table();
  for (int i = 0; i < 100; ++i) t.set("k" + std::to_string(i), i);
  ASSERT_EQ(t.asTable()->keyed().size(), 100u);
  EXPECT_EQ(t.asTable()->keyed()[42].first, Value("k42"));
  // Removing an entry moves the later ones down a slot, so lookups by key must still land right
  // afterwards: k99 is found although it now sits at index 98.
  t.set("k10", Value());
  EXPECT_TRUE(t.get("k10").isAbsent());
  EXPECT_EQ(t.get("k99"), Value(99));
  EXPECT_EQ(t.asTable()->keyed()[10].first, Value("k11"));
}

// Everything a reader can see of a table, with numbers by their bits (so -0 shows).
std::string seen(const Table& t) {
  // The sign is printed apart from the magnitude, and fourteen digits are enough to show the
  // largest cell, 4294967295, in full.
  auto show = [](const Value& v) {
    return v.isNumber() ? (std::signbit(v.asNumber()) ? "-" : "+") + platform::formatNumber(std::fabs(v.asNumber()))
                        : v.toString();
  };
  std::string out = "#" + std::to_string(t.length()) + " [";
  for (const Value& v : t.positional()) out += show(v) + ",";
  out += "] {";
  // Entries are joined in the order forEach visits them, so two tables look alike only if that
  // order agrees too.
  t.forEach([&](const Value& k, const Value& v) { out += show(k) + "=" + show(v) + ","; });
  // Reading by key from 0 to two past the end also checks lookup around the edges of the run: a
  // length of 5 reads keys 0 to 7.
  for (std::size_t i = 0; i <= t.length() + 2; ++i) out += show(t.get(Value(static_cast<double>(i)))) + ";";
  return out + "}";
}

TEST(Table, CellsAreWholeNumbersThatFitFourBytes) {
  // The upper limit is 2^32 - 1: 4294967295 fits, 4294967296 needs a 33rd bit. -0.0 is refused
  // because an unsigned integer cannot keep its sign, and text or booleans are not converted.
  const std::pair<Value, bool> cases[] = {
      {Value(0.0), true},       {Value(1), true},    {Value(4294967295.0), true}, {Value(4294967296.0), false},
      {Value(-0.0), false},     {Value(-1), false},  {Value(0.5), false},         {Value(std::nan("")), false},
      {Value(INFINITY), false}, {Value("1"), false}, {Value(true), false},        {Value(), false},
      {Value::table(), false},
  };
  for (const auto& [value, cell] : cases) EXPECT_EQ(Table::isCell(value), cell) << value.toString();
}

TEST(Table, CellListsReadAsTheValuesTheyHold) {
  // The same list as cells and as general values reads alike after every change;
  // a change that does not fit a cell turns the list into values, one that fits keeps it.
  struct Step {
    const char* what;
    Value key, value;
    bool cellsAfter;
  };
  // The steps build on each other, so their order matters. The run grows from 5 to 6, key 8 waits,
  // then key 7 joins and brings 8 in, giving length 8. The fraction ends the cell form for good,
  // even once 3 is whole again.
  const Step steps[] = {
      {"write a cell in the run", 2, 7, true},
      {"append a cell", 6, 4294967295.0, true},
      {"a key past the end waits in the keyed part", 8, 3, true},
      {"filling the gap pulls it in", 7, 0.0, true},
      {"a keyed entry", "name", "x", true},
      {"write a fraction", 3, 2.5, false},
      {"and back to a whole number: stays values", 3, 3, false},
  };
  Value cells = Value::table(), values = Value::table();
  cells.asTable()->assignCells({1, 2, 3, 4, 5});
  // Appending one by one leaves the list as general values even though each number would fit a
  // cell, which gives the reference to compare with.
  for (int i = 1; i <= 5; ++i) values.asTable()->append(i);
  ASSERT_TRUE(cells.asTable()->positional().isCells());
  ASSERT_FALSE(values.asTable()->positional().isCells());
  EXPECT_EQ(seen(*cells.asTable()), seen(*values.asTable()));
  for (const Step& step : steps) {
    cells.set(step.key, step.value);
    values.set(step.key, step.value);
    EXPECT_EQ(seen(*cells.asTable()), seen(*values.asTable())) << step.what;
    EXPECT_EQ(cells.asTable()->positional().isCells(), step.cellsAfter) << step.what;
  }

  // Other ways out of the cell form: -0, a text, a hole in the run (the tail moves to the keyed part).
  for (const Value& odd : {Value(-0.0), Value("7"), Value()}) {
    Value a = Value::table(), b = Value::table();
    a.asTable()->assignCells({10, 20, 30});
    for (int v : {10, 20, 30}) b.asTable()->append(v);
    a.set(2, odd);
    b.set(2, odd);
    // This holds for the hole as well: the run shrinks to the single value 10, which would fit a
    // cell, but the list has still become values.
    EXPECT_FALSE(a.asTable()->positional().isCells()) << odd.toString();
    EXPECT_EQ(seen(*a.asTable()), seen(*b.asTable())) << odd.toString();
  }
}

TEST(Table, WholeListsTakeTheCellFormWhenEveryItemFits) {
  const struct {
    std::vector<Value> items;
    bool cells;
  } cases[] = {
      {{0.0, 1, 4294967295.0}, true},
      {{1, 2.5}, false},
      {{1, "two"}, false},
      {{1, -0.0}, false},
      {{1, 2, Value(), 4}, true},  // the run stops at the hole; 4 is keyed
      {{}, false},
  };
  for (const auto& c : cases) {
    Value t = Value::table(), reference = Value::table();
    t.asTable()->assignPositional(c.items);
    // Items count from 0 and keys from 1. Setting an absent item stores nothing, so {1, 2, absent,
    // 4} gives a run of 2 with 4 kept under key 4.
    for (std::size_t i = 0; i < c.items.size(); ++i) reference.set(static_cast<double>(i + 1), c.items[i]);
    EXPECT_EQ(t.asTable()->positional().isCells(), c.cells) << seen(*reference.asTable());
    EXPECT_EQ(seen(*t.asTable()), seen(*reference.asTable()));
  }
  // Keys already waiting past the end join a list given whole.
  Value t = Value::table();
  // With keys 1 to 3 missing, key 4 goes to the keyed part; the list assigned next reaches up to
  // it, and the entry moves over instead of being held twice.
  t.set(4, 9);
  t.asTable()->assignCells({1, 2, 3});
  EXPECT_EQ(t.length(), 4u);
  EXPECT_TRUE(t.asTable()->keyed().empty());
  EXPECT_EQ(t.get(4), Value(9));
  t.asTable()->clear();
  EXPECT_TRUE(t.asTable()->empty());
  EXPECT_FALSE(t.asTable()->positional().isCells());
}

TEST(Table, SharedKeysAreSetAsSetWouldSetThem) {
  // A reader's interned keys: setSharedKey gives the table set() would.
  const Value a("a"), b("b"), c("c");
  // Covers overwriting, removing a key that was never set, and setting a removed key again; the
  // end result is a=3, c=4, b=5.
  const std::pair<Value, Value> writes[] = {{a, 1}, {b, 2}, {a, 3}, {c, Value()}, {b, Value()}, {c, 4}, {b, 5}};
  Value shared = Value::table(), plain = Value::table();
  for (const auto& [key, value] : writes) {
    shared.asTable()->setSharedKey(key, value);
    plain.set(key, value);
    EXPECT_EQ(seen(*shared.asTable()), seen(*plain.asTable()));
  }
  // Past the size where the keyed part is indexed, too.
  std::vector<Value> keys;
  for (int i = 0; i < 25; ++i) keys.emplace_back("k" + std::to_string(i));
  // Forty writes over 25 keys: k0 to k14 are written twice and end at 25 to 39, while k15 to k24
  // keep 15 to 24.
  for (int i = 0; i < 40; ++i) {
    shared.asTable()->setSharedKey(keys[static_cast<std::size_t>(i % 25)], i);
    plain.set(keys[static_cast<std::size_t>(i % 25)], i);
  }
  EXPECT_EQ(seen(*shared.asTable()), seen(*plain.asTable()));
}

TEST(Value, WeakReferenceExpiresWithItsTable) {
  Value weak;
  {
    Value record = Value::table();
    Value stats = Value::table();
    stats.set("mapData", Value::weakRef(record));
    // If stats held record strongly as well, the two would keep each other alive and the weak
    // reference would not expire at the end of the block.
    record.set("stats", stats);  // a cycle through the weak reference only
    weak = Value::weakRef(record);
    EXPECT_EQ(stats.get("mapData"), record);
    EXPECT_TRUE(weak.isTable());
  }
  EXPECT_TRUE(weak.isAbsent());
  EXPECT_EQ(weak.asTable(), nullptr);
}

// A chain of nested tables as deep as a hostile file can make one (a dotted name
// of a million parts, a deep Lua table): dropping it must not recurse once per level.
TEST(Value, DeepChainsAreFreedWithoutRecursion) {
  constexpr int kDepth = 1'000'000;
  struct Case {
    const char* name;
    // Makes outer the holder of inner; each case holds it in a different place, so freeing has to
    // cope with each path.
    void (*link)(const Value& outer, const Value& inner);
  };
  const Case cases[] = {
      {"positional", [](const Value& outer, const Value& inner) { outer.asTable()->append(inner); }},
      {"keyed", [](const Value& outer, const Value& inner) { outer.set("next", inner); }},
      {"through an object's fields",
       [](const Value& outer, const Value& inner) {
         Value holder(new platform::Object());
         holder.set("next", inner);
         outer.set("holder", holder);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Value innermost = Value::table();
    innermost.set("leaf", true);
    Value weak = Value::weakRef(innermost);
    Value chain = innermost;
    // Drops the extra handle so that the chain alone keeps the innermost table alive; otherwise
    // the last check would fail.
    innermost = Value();
    for (int i = 0; i < kDepth; ++i) {
      Value outer = Value::table();
      c.link(outer, chain);
      chain = std::move(outer);
    }
    // Shows that the links really hold before the chain is dropped; without this, a link that
    // stored nothing would pass unnoticed.
    ASSERT_TRUE(weak.isTable());
    chain = Value();
    EXPECT_TRUE(weak.isAbsent()) << "the innermost table is freed with the chain";
  }
}

TEST(Value, FunctionsAndObjects) {
  int calls = 0;
  Value f(platform::Function([&](std::span<const Value> args) -> Value {
    ++calls;
    return args.empty() ? Value() : args[0];
  }));
  EXPECT_EQ(f({7}), Value(7));
  EXPECT_EQ(calls, 1);
  Value obj(new platform::Object());
  obj.set("name", "wall");
  EXPECT_EQ(obj.get("name"), Value("wall"));
  // Calling a value that is not a function gives absent and does not throw.
  EXPECT_TRUE(Value(3).call({}).isAbsent());
}

TEST(Value, FormatNumberUsesFourteenSignificantDigits) {
  EXPECT_EQ(platform::formatNumber(2), "2");
  EXPECT_EQ(platform::formatNumber(0.5), "0.5");
  EXPECT_EQ(platform::formatNumber(1.0 / 3), "0.33333333333333");
  // Written out, 1e20 has 21 digits, more than the fourteen allowed, so the exponent form is used.
  EXPECT_EQ(platform::formatNumber(1e20), "1e+20");
  EXPECT_EQ(platform::formatNumber(INFINITY), "inf");
}
