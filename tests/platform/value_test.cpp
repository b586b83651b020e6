// Value and Table: kinds, sharing, the positional part's no-gap rule, keys.
#include "value/Value.hpp"

#include <gtest/gtest.h>

#include <cmath>

using platform::Kind;
using platform::Table;
using platform::Value;

TEST(Value, KindsAndTruth) {
  struct Case {
    Value value;
    Kind kind;
    bool truthy;
  };
  // Only the absent value and false are falsy. Zero and the empty string count as true, unlike in
  // C++, so a caller cannot use truthy() to test for either.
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
  // Copying a Value that holds a table copies the handle, not the contents, so the write through b
  // below shows up in a.
  Value b = a;
  b.set("x", 1);
  EXPECT_EQ(a.get("x"), Value(1));
  EXPECT_EQ(a, b);
  // Tables compare by identity: two separate empty tables are unequal. Text compares by content,
  // as the next check shows.
  EXPECT_NE(a, Value::table());
  EXPECT_EQ(Value("abc"), Value(std::string("abc")));
}

TEST(Table, PositionalRunHasNoGaps) {
  Value t = Value::table();
  t.set(1, "a");
  t.set(3, "c");  // not contiguous: keyed part
  EXPECT_EQ(t.length(), 1u);
  t.set(2, "b");  // fills the gap and pulls 3 in
  EXPECT_EQ(t.length(), 3u);
  EXPECT_EQ(t.get(3), Value("c"));
  // The positional part covers keys 1..n without a break, so clearing key 2 leaves only key 1 in
  // it and the length drops from 3 to 1, not to 2.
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
  // Negative and positive zero are the same key; the lookup with 0.0 below finds this entry.
  t.set(-0.0, "zero");
  // NaN never equals itself, so no lookup could match it as a key. Setting it, or an absent key,
  // is silently ignored.
  t.set(std::nan(""), "never stored");
  t.set(Value(), "never stored");
  EXPECT_EQ(t.get(true), Value("yes"));
  EXPECT_EQ(t.get(2.5), Value("half"));
  EXPECT_EQ(t.get(inner), Value("by identity"));
  EXPECT_TRUE(t.get(Value::table()).isAbsent());
  EXPECT_EQ(t.get(0.0), Value("zero"));
  // The four entries are true, 2.5, inner and zero.
  EXPECT_EQ(t.asTable()->size(), 4u);
}

TEST(Table, KeyedPartKeepsInsertionOrderAndIndexesLargeTables) {
  Value t = Value::table();
  for (int i = 0; i < 100; ++i) t.set("k" + std::to_string(i), i);
  ASSERT_EQ(t.asTable()->keyed().size(), 100u);
  EXPECT_EQ(t.asTable()->keyed()[42].first, Value("k42"));
  // Removal closes the gap and keeps the order: k11 moves from index 11 to 10. Finding k99
  // afterwards shows that lookups still work for entries that have shifted.
  t.set("k10", Value());
  EXPECT_TRUE(t.get("k10").isAbsent());
  EXPECT_EQ(t.get("k99"), Value(99));
  EXPECT_EQ(t.asTable()->keyed()[10].first, Value("k11"));
}

TEST(Value, WeakReferenceExpiresWithItsTable) {
  // Declared outside the block so that it outlives both tables and can be checked after they are
  // gone.
  Value weak;
  {
    Value record = Value::table();
    Value stats = Value::table();
    stats.set("mapData", Value::weakRef(record));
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
    void (*link)(const Value& outer, const Value& inner);
  };
  const Case cases[] = {
      {"positional", [](const Value& outer, const Value& inner) { outer.asTable()->append(inner); }},
      {"keyed", [](const Value& outer, const Value& inner) { outer.set("next", inner); }},
      {"through an object's fields",
       [](const Value& outer, const Value& inner) {
         // Puts an object between each pair of tables, so freeing the chain has to alternate
         // between the two kinds.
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
    // Drops the local handle so that the chain alone owns the innermost table; otherwise weak
    // could not expire below.
    innermost = Value();
    for (int i = 0; i < kDepth; ++i) {
      Value outer = Value::table();
      c.link(outer, chain);
      // Each pass wraps the chain in one more table, leaving the newest outer table as the only
      // handle to everything inside it.
      chain = std::move(outer);
    }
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
  // Calling a value that is not a function yields absent.
  EXPECT_TRUE(Value(3).call({}).isAbsent());
}

TEST(Value, FormatNumberUsesFourteenSignificantDigits) {
  EXPECT_EQ(platform::formatNumber(2), "2");
  EXPECT_EQ(platform::formatNumber(0.5), "0.5");
  // Fourteen threes follow the point; the leading zero is not a significant digit.
  EXPECT_EQ(platform::formatNumber(1.0 / 3), "0.33333333333333");
  EXPECT_EQ(platform::formatNumber(1e20), "1e+20");
  EXPECT_EQ(platform::formatNumber(INFINITY), "inf");
}
