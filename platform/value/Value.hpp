// Dynamic values shared by decoded files, property sets and display-object fields.
// A Value is 16 bytes: a kind tag and one 8-byte payload. Texts, tables, functions
// and objects are reference-counted and shared, so copying a Value is cheap.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace platform {

class Table;
class Object;
class Value;

// Declared before the callable's name below: an enumerator made after it would
// shadow it (-Wshadow in every game that includes this).
enum class Kind : std::uint8_t { Absent, Boolean, Number, Text, Table, Function, Object };

// A callable value. It takes its arguments as a list and gives one value back.
using Function = std::function<Value(std::span<const Value>)>;

const char* kindName(Kind kind);

// Writes a number with up to 14 significant digits and no trailing zeros ("%.14g").
std::string formatNumber(double number);

namespace detail {
struct TextRep;
struct FunctionRep;
}  // namespace detail

class Value {
 public:
  Value() noexcept : kind_(Kind::Absent), weak_(false) { payload_.number = 0; }
  Value(std::nullptr_t) noexcept : Value() {}
  Value(bool boolean) noexcept : kind_(Kind::Boolean), weak_(false) { payload_.boolean = boolean; }
  Value(double number) noexcept : kind_(Kind::Number), weak_(false) { payload_.number = number; }
  Value(int number) noexcept : Value(static_cast<double>(number)) {}
  Value(long number) noexcept : Value(static_cast<double>(number)) {}
  Value(long long number) noexcept : Value(static_cast<double>(number)) {}
  Value(unsigned number) noexcept : Value(static_cast<double>(number)) {}
  Value(unsigned long number) noexcept : Value(static_cast<double>(number)) {}
  Value(unsigned long long number) noexcept : Value(static_cast<double>(number)) {}
  Value(std::string_view text);
  Value(const char* text) : Value(std::string_view(text)) {}
  Value(const std::string& text) : Value(std::string_view(text)) {}
  Value(Function function);
  Value(Table* table) noexcept;    // shares the table; null gives absent
  Value(Object* object) noexcept;  // shares the object; null gives absent

  // Numbers, booleans and absent hold no reference: copying and dropping them stays inline.
  Value(const Value& other) noexcept : kind_(other.kind_), weak_(other.weak_), payload_(other.payload_) {
    if (kind_ >= Kind::Text) retain();
  }
  Value(Value&& other) noexcept : kind_(other.kind_), weak_(other.weak_), payload_(other.payload_) {
    other.kind_ = Kind::Absent;
    other.weak_ = false;
  }
  Value& operator=(const Value& other) noexcept;
  Value& operator=(Value&& other) noexcept;
  ~Value() {
    if (kind_ >= Kind::Text) release();
  }

  // A new empty table, or one with the given positional entries.
  static Value table();
  static Value list(std::initializer_list<Value> items);
  // A reference to a table that does not keep it alive; it reads as absent once
  // the table is gone. Used for back references (a record's stats naming the record).
  static Value weakRef(const Value& table);

  Kind kind() const noexcept;
  bool isAbsent() const noexcept { return kind() == Kind::Absent; }
  bool isBoolean() const noexcept { return kind_ == Kind::Boolean; }
  bool isNumber() const noexcept { return kind_ == Kind::Number; }
  bool isText() const noexcept { return kind_ == Kind::Text; }
  bool isTable() const noexcept { return kind() == Kind::Table; }
  bool isFunction() const noexcept { return kind_ == Kind::Function; }
  bool isObject() const noexcept { return kind_ == Kind::Object; }
  bool isWeak() const noexcept { return weak_; }
  // Anything but absent and false.
  bool truthy() const noexcept { return !(isAbsent() || (kind_ == Kind::Boolean && !payload_.boolean)); }
  explicit operator bool() const noexcept { return truthy(); }

  bool asBoolean() const noexcept { return kind_ == Kind::Boolean && payload_.boolean; }
  double asNumber(double fallback = 0) const noexcept { return kind_ == Kind::Number ? payload_.number : fallback; }
  std::string_view asText() const noexcept;  // empty unless a text
  Table* asTable() const noexcept;           // null unless a (live) table
  Object* asObject() const noexcept;         // null unless an object
  const Function* asFunction() const noexcept;

  // Table access: on anything but a table, get gives absent and set does nothing.
  Value get(const Value& key) const;
  Value operator[](const Value& key) const { return get(key); }
  void set(const Value& key, Value value) const;
  // Length of the positional part (0 for non-tables).
  std::size_t length() const noexcept;

  // Calls a function value; anything else gives absent.
  Value call(std::span<const Value> args) const;
  Value operator()(std::initializer_list<Value> args) const {
    return call(std::span<const Value>(args.begin(), args.size()));
  }

  // Same kind and value; texts by content, tables, functions and objects by identity.
  bool operator==(const Value& other) const noexcept;
  bool operator!=(const Value& other) const noexcept { return !(*this == other); }
  std::size_t hash() const noexcept;

  // A short human-readable form: numbers as formatNumber, texts as they are,
  // "true"/"false", "nil" for absent, and "table: 0x..." style for references.
  std::string toString() const;

  const void* identity() const noexcept { return payload_.pointer; }

 private:
  friend class Table;
  void retain() const noexcept;
  void release() noexcept;
  static void disposeTable(Table* t) noexcept;

  Kind kind_;
  bool weak_;
  union Payload {
    bool boolean;
    double number;
    detail::TextRep* text;
    Table* table;
    detail::FunctionRep* function;
    Object* object;
    void* pointer;
  } payload_;
};

static_assert(sizeof(Value) == 16, "a Value must stay 16 bytes: records and lists hold them by the million");

struct ValueHash {
  std::size_t operator()(const Value& v) const noexcept { return v.hash(); }
};

// A read-only view of a table's positional part (keys 1..n). The part has two
// forms that read alike: general values, or cells, whole numbers 0..2^32 - 1 held
// at 4 bytes each (a tile layer's data). Reading item i gives the same Value in
// either form. The view is valid until the table is next changed.
class Positional {
 public:
  class iterator {
   public:
    using iterator_category = std::input_iterator_tag;
    using value_type = Value;
    using difference_type = std::ptrdiff_t;
    using pointer = const Value*;
    using reference = const Value&;
    iterator() = default;
    iterator(const Value* values, const std::uint32_t* cells, std::size_t at) noexcept
        : values_(values), cells_(cells), at_(at) {}
    // In the cell form the item is made on reading and lives in the iterator until it moves on.
    const Value& operator*() const noexcept {
      if (cells_ == nullptr) return values_[at_];
      current_ = Value(static_cast<double>(cells_[at_]));
      return current_;
    }
    const Value* operator->() const noexcept { return &**this; }
    iterator& operator++() noexcept {
      ++at_;
      return *this;
    }
    iterator operator++(int) noexcept {
      iterator before = *this;
      ++at_;
      return before;
    }
    bool operator==(const iterator& other) const noexcept { return at_ == other.at_; }

   private:
    const Value* values_ = nullptr;
    const std::uint32_t* cells_ = nullptr;
    std::size_t at_ = 0;
    mutable Value current_;
  };

  Positional(std::span<const Value> values, std::span<const std::uint32_t> cells) noexcept
      : values_(values), cells_(cells) {}
  std::size_t size() const noexcept { return cells_.empty() ? values_.size() : cells_.size(); }
  bool empty() const noexcept { return size() == 0; }
  // Item i, counted from 0 (key i + 1); i must be below size().
  Value operator[](std::size_t i) const noexcept {
    return cells_.empty() ? values_[i] : Value(static_cast<double>(cells_[i]));
  }
  iterator begin() const noexcept { return iterator(values_.data(), cells_.empty() ? nullptr : cells_.data(), 0); }
  iterator end() const noexcept { return iterator(values_.data(), cells_.empty() ? nullptr : cells_.data(), size()); }
  // The part in its own form: cells (then values() is empty) or values (then cells() is empty).
  bool isCells() const noexcept { return !cells_.empty(); }
  std::span<const std::uint32_t> cells() const noexcept { return cells_; }
  std::span<const Value> values() const noexcept { return values_; }

 private:
  std::span<const Value> values_;
  std::span<const std::uint32_t> cells_;
};

// A table with a positional part (keys 1..n, no gaps) and a keyed part that keeps
// insertion order. Any value but absent and not-a-number can be a key; setting a
// key to absent removes it. Integral number keys n+1 extend the positional part.
// A positional part of whole numbers 0..2^32 - 1 is kept as cells (see Positional):
// lists given whole (assignPositional, assignCells) take that form when every item
// fits, and writing an item that does not fit turns the part back into values.
class Table {
 public:
  Table() = default;
  Table(const Table&) = delete;
  Table& operator=(const Table&) = delete;
  ~Table();

  Value get(const Value& key) const;
  Value get(std::string_view key) const { return get(Value(key)); }
  void set(const Value& key, Value value);
  // The same as set, for a reader that makes one shared text for each distinct key
  // (a decoder's interned keys): a text key is looked for among the keyed part by
  // identity only, so it must not be used on a table that holds the same text in
  // another Value.
  void setSharedKey(const Value& key, Value value);
  bool has(const Value& key) const { return !get(key).isAbsent(); }

  // Positional part.
  std::size_t length() const noexcept { return cells_.empty() ? array_.size() : cells_.size(); }
  void append(Value value);  // absent values are not stored
  void reserve(std::size_t count) { array_.reserve(count); }
  Positional positional() const noexcept { return Positional(array_, cells_); }
  // Keyed part, in insertion order.
  const std::vector<std::pair<Value, Value>>& keyed() const noexcept { return hash_; }
  std::size_t size() const noexcept { return length() + hash_.size(); }
  bool empty() const noexcept { return length() == 0 && hash_.empty(); }
  void clear();

  // Calls fn(key, value) for every entry: positions 1..n first, then the keyed part.
  template <class Fn>
  void forEach(Fn&& fn) const {
    const Positional items = positional();
    for (std::size_t i = 0; i < items.size(); ++i) fn(Value(static_cast<double>(i + 1)), items[i]);
    for (const auto& [k, v] : hash_) fn(k, v);
  }

  // Adopts a ready positional list (used by decoders that know the size up front),
  // as cells when every item is one.
  void assignPositional(std::vector<Value> items);
  // Adopts a ready list of cells as the positional part.
  void assignCells(std::vector<std::uint32_t> cells);
  // Whether a value can be held as a cell: a whole number from 0 to 2^32 - 1 (not -0).
  static bool isCell(const Value& value) noexcept;

 private:
  friend class Value;
  std::ptrdiff_t findKeyed(const Value& key) const;
  void migrateFromKeyed();
  void rebuildIndex();
  void toValues();                   // cells to the general form
  void pushPositional(Value value);  // at n + 1, keeping cells while it fits

  std::vector<Value> array_;
  std::vector<std::uint32_t> cells_;  // the positional part when in the cell form (array_ is empty then)
  std::vector<std::pair<Value, Value>> hash_;
  // Index over hash_ once it grows past a few entries (position by key).
  std::unique_ptr<std::unordered_map<Value, std::uint32_t, ValueHash>> index_;
  std::uint32_t strong_ = 0;
  std::uint32_t weak_ = 0;
};

// Base of everything that the platform hands out as a shared object with fields
// (display objects, for instance). Unknown field names land in the field table.
class Object {
 public:
  Object() = default;
  Object(const Object&) = delete;
  Object& operator=(const Object&) = delete;
  virtual ~Object();

  virtual Value getField(const Value& key) const;
  virtual void setField(const Value& key, Value value);
  Table& fields() { return fields_; }
  const Table& fields() const { return fields_; }

 private:
  friend class Value;
  Table fields_;
  std::uint32_t refs_ = 0;
};

// Builds a table from key/value pairs: makeTable({{"x", 1}, {"y", 2}}).
Value makeTable(std::initializer_list<std::pair<Value, Value>> entries);

}  // namespace platform
