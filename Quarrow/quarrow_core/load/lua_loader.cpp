// Map modules in a sandboxed Lua 5.4 state: a trimmed standard library, a `require`
// confined to the resource directory, an instruction count hook and a capped allocator.
// Leans on liblua5.4, POSIX file calls (inside Lua C functions) and platform/files.
//
// Lua reports errors with longjmp, which skips C++ destructors. So every call that can
// raise a Lua error happens inside a C function run by lua_pcall whose frames hold only
// plain C data; the C++ side (loadModule, the converter) calls only API functions that
// cannot raise (no allocation, no metamethods: lua_next, lua_rawgeti, lua_to*, ...).
#include "Quarrow/quarrow_core/load/lua_loader.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <lua.hpp>
#include <new>
#include <optional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "quarrow_platform/files/Files.hpp"

namespace quarrow::lua_loader {

namespace {

using platform::Value;
using Clock = std::chrono::steady_clock;

// VM instructions between two calls of the count hook, and hook calls between two
// looks at the clock.
constexpr int kHookInterval = 128;
constexpr unsigned kHooksPerClock = 8;
constexpr unsigned kAllocationsPerClock = 256;
// Bytes allocated per instruction charged.
constexpr std::size_t kBytesPerCharge = 16;
constexpr std::size_t kMaxNameLength = 255;
constexpr const char* kModulesKey = "quarrow.modules";
// Stored in the module cache while a module runs, so a cycle of requires fails.
char loadingMark;

Limits& defaults() {
  static Limits limits;
  return limits;
}

// What the sandbox's C functions need, reached through the allocator's user data.
// It lives in loadModule's frame, outside every lua_pcall.
struct Sandbox {
  Limits limits;
  std::size_t heapBytes = 0;
  long long charged = 0;       // instructions run plus work charged
  bool exhausted = false;      // a limit was passed: every later hook call fails
  const char* why = nullptr;   // which one
  bool memoryRefused = false;  // the ceiling stopped an allocation
  bool hasDeadline = false;
  Clock::time_point deadline;
  unsigned hooksSinceClock = 0;
  unsigned allocationsSinceClock = 0;
  const char* resourceDir = nullptr;
  const char* moduleName = nullptr;
  // A map read by its file (loadFile): that file, run instead of a module by name.
  const char* mapFile = nullptr;
};

Sandbox* sandboxOf(lua_State* L) {
  void* ud = nullptr;
  lua_getallocf(L, &ud);
  return static_cast<Sandbox*>(ud);
}

void checkLimits(Sandbox* sb, bool lookAtClock) {
  if (sb->exhausted) return;
  if (sb->charged > sb->limits.instructions) {
    sb->exhausted = true;
    sb->why = "instruction limit reached";
  } else if (lookAtClock && sb->hasDeadline && Clock::now() > sb->deadline) {
    sb->exhausted = true;
    sb->why = "time limit reached";
  }
}

void* sandboxAlloc(void* ud, void* ptr, std::size_t osize, std::size_t nsize) {
  auto* sb = static_cast<Sandbox*>(ud);
  if (ptr == nullptr) osize = 0;  // for a new block Lua passes the object kind here
  if (nsize == 0) {
    std::free(ptr);
    sb->heapBytes -= osize;
    return nullptr;
  }
  if (nsize > osize) {
    // Only growth can be refused: Lua counts on shrinking to succeed.
    std::size_t growth = nsize - osize;
    if (sb->exhausted || growth > sb->limits.memoryBytes - sb->heapBytes) {
      sb->memoryRefused = true;
      return nullptr;
    }
    sb->charged += static_cast<long long>(growth / kBytesPerCharge);
    checkLimits(sb, ++sb->allocationsSinceClock % kAllocationsPerClock == 0);
  }
  void* block = std::realloc(ptr, nsize);
  if (block == nullptr) return nullptr;
  sb->heapBytes = sb->heapBytes - osize + nsize;
  return block;
}

// Runs every kHookInterval instructions. Once a limit is passed it fails on every
// instruction of every function, so a pcall inside the script cannot carry on.
void countHook(lua_State* L, lua_Debug*) {
  Sandbox* sb = sandboxOf(L);
  if (!sb->exhausted) {
    sb->charged += kHookInterval;
    checkLimits(sb, ++sb->hooksSinceClock % kHooksPerClock == 0);
  }
  if (sb->exhausted) {
    lua_sethook(L, countHook, LUA_MASKCOUNT, 1);
    luaL_error(L, "%s", sb->why);
  }
}

// Charges `units` of work done by a library function, failing when a limit is passed.
void chargeWork(lua_State* L, long long units) {
  Sandbox* sb = sandboxOf(L);
  // Saturating: a script may keep calling after a refusal (inside pcall).
  sb->charged = units > LLONG_MAX - sb->charged ? LLONG_MAX : sb->charged + units;
  checkLimits(sb, true);
  if (sb->exhausted) luaL_error(L, "%s", sb->why);
}

// Calls the library function in upvalue 1 after charging the length of its table
// argument (times its logarithm when upvalue 2 is true: table.sort).
int chargedCall(lua_State* L) {
  long long units = 1;
  if (lua_type(L, 1) == LUA_TTABLE) {
    long long n = std::max<long long>(0, static_cast<long long>(luaL_len(L, 1)));
    units += n;
    if (lua_toboolean(L, lua_upvalueindex(2)) && n > 1) units += n * static_cast<long long>(std::log2(n));
  }
  chargeWork(L, units);
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// string.rep with every round charged. Lua's own loop copies the pieces inside one
// call; a round that copies bytes is charged through the result's allocation (one
// per 16 bytes), but with empty pieces the loop allocates nothing and runs up to
// 2^53 rounds that neither the hook nor the allocator would see. Those rounds are
// charged here, one per 16, and their result, the empty text, is given at once.
int chargedRep(lua_State* L) {
  std::size_t length = 0, separator = 0;
  luaL_checklstring(L, 1, &length);
  const lua_Integer count = luaL_checkinteger(L, 2);
  luaL_optlstring(L, 3, "", &separator);
  if (count > 0 && length == 0 && separator == 0) {
    chargeWork(L, static_cast<long long>(count / kBytesPerCharge) + 1);
    lua_pushliteral(L, "");
    return 1;
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// setmetatable without finalizers: a __gc would run script code while the state closes.
int guardedSetmetatable(lua_State* L) {
  if (lua_type(L, 2) == LUA_TTABLE) {
    lua_pushliteral(L, "__gc");
    bool finalizer = lua_rawget(L, 2) != LUA_TNIL;
    lua_pop(L, 1);
    if (finalizer) return luaL_error(L, "__gc metamethods are not available to map modules");
  }
  lua_pushvalue(L, lua_upvalueindex(1));
  lua_insert(L, 1);
  lua_call(L, lua_gettop(L) - 1, LUA_MULTRET);
  return lua_gettop(L);
}

// The module file's path with its links resolved into `out`, when it lies inside
// the resource directory. All C++ work ends inside this call, before any Lua error.
bool moduleFileWithin(const char* resourceDir, const char* path, char* out, std::size_t size) noexcept {
  try {
    std::optional<std::filesystem::path> file = platform::files::resolveWithin(resourceDir, "", path);
    if (!file) return false;
    const std::string text = file->string();
    if (text.size() + 1 > size) return false;
    std::memcpy(out, text.c_str(), text.size() + 1);
    return true;
  } catch (...) {
    return false;
  }
}

void pushFileChunk(lua_State* L, const char* name, char* path);

// Pushes the compiled chunk of module `name` (already checked) or raises an error.
// Plain C only: any Lua call here may longjmp.
void pushModuleChunk(lua_State* L, const char* name, std::size_t length) {
  Sandbox* sb = sandboxOf(L);
  char path[4096];
  int prefix = std::snprintf(path, sizeof path, "%s/", sb->resourceDir);
  if (prefix < 0 || static_cast<std::size_t>(prefix) + length + 5 > sizeof path)
    luaL_error(L, "module '%s': path too long", name);
  char* out = path + prefix;
  for (std::size_t i = 0; i < length; ++i) *out++ = name[i] == '.' ? '/' : name[i];
  std::strcpy(out, ".lua");
  pushFileChunk(L, name, path);
}

// Pushes the compiled chunk of the file at `path` (4096 bytes, rewritten in
// place), named `name` in messages, or raises an error. Plain C only.
void pushFileChunk(lua_State* L, const char* name, char* path) {
  Sandbox* sb = sandboxOf(L);
  // A module that is a link to a file elsewhere is not read, nor quoted in errors.
  char real[4096];
  if (!moduleFileWithin(sb->resourceDir, path, real, sizeof real))
    luaL_error(L,
               "module '%s' lies outside the resource directory (%s), where maps and their files are read from; "
               "a game sets it with platform::files::setResourceDirectory(), the programs with --resources DIR",
               name, sb->resourceDir);
  std::memcpy(path, real, sizeof real);

  struct stat st;
  if (::stat(path, &st) != 0 || !S_ISREG(st.st_mode)) {
    // The folder searched and the file looked for in it.
    char folder[4096];
    std::memcpy(folder, path, sizeof folder);
    char* slash = std::strrchr(folder, '/');
    const char* file = slash != nullptr ? path + (slash - folder) + 1 : path;
    if (slash != nullptr) *(slash == folder ? slash + 1 : slash) = '\0';
    luaL_error(L, "module '%s' not found (looked in %s for %s)", name, slash != nullptr ? folder : ".", file);
  }
  auto size = static_cast<std::size_t>(st.st_size);
  if (size > sb->limits.memoryBytes) luaL_error(L, "module '%s' is too large", name);
  // The buffer comes first: if Lua cannot allocate it, no file is open yet.
  auto* buffer = static_cast<char*>(lua_newuserdatauv(L, size + 1, 0));
  std::size_t got = 0;
  bool ok = false;
  int fd = ::open(path, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd >= 0) {
    struct stat opened;
    ok = ::fstat(fd, &opened) == 0 && S_ISREG(opened.st_mode);
    while (ok && got < size) {
      ssize_t n = ::read(fd, buffer + got, size - got);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) {
        ok = n == 0;
        break;
      }
      got += static_cast<std::size_t>(n);
    }
    ::close(fd);
  }
  if (!ok) luaL_error(L, "module '%s' could not be read", name);
  const char* chunkName = lua_pushfstring(L, "=%s", name);
  // Text only: precompiled chunks can break the interpreter.
  if (luaL_loadbufferx(L, buffer, got, chunkName, "t") != LUA_OK) lua_error(L);
  lua_replace(L, -3);  // the chunk takes the buffer's place
  lua_pop(L, 1);
}

// The sandbox's `require`: modules by dotted name from the resource directory, run
// once each and cached; a module that requires itself (directly or not) fails.
int sandboxRequire(lua_State* L) {
  std::size_t length = 0;
  const char* name = luaL_checklstring(L, 1, &length);
  if (!validModuleName(std::string_view(name, length)))
    return luaL_error(L, "module name '%s' is not allowed (letters, digits and _ in parts joined by '.')", name);
  lua_settop(L, 1);
  lua_getfield(L, LUA_REGISTRYINDEX, kModulesKey);  // 2: the cache
  lua_pushvalue(L, 1);
  lua_rawget(L, 2);  // 3
  if (lua_touserdata(L, 3) == &loadingMark) return luaL_error(L, "module '%s' requires itself", name);
  if (!lua_isnil(L, 3)) return 1;
  lua_pop(L, 1);
  pushModuleChunk(L, name, length);  // 3
  lua_pushvalue(L, 1);
  lua_pushlightuserdata(L, &loadingMark);
  lua_rawset(L, 2);
  lua_pushvalue(L, 1);
  if (lua_pcall(L, 1, 1, 0) != LUA_OK) {  // 3: the module's value, or its error
    // Forget the failed module, so a later require says why again.
    lua_pushvalue(L, 1);
    lua_pushnil(L);
    lua_rawset(L, 2);
    return lua_error(L);
  }
  if (lua_isnil(L, 3)) {
    lua_pop(L, 1);
    lua_pushboolean(L, 1);
  }
  lua_pushvalue(L, 1);
  lua_pushvalue(L, 3);
  lua_rawset(L, 2);
  return 1;
}

void setNil(lua_State* L, int table, const char* const* names) {
  for (; *names != nullptr; ++names) {
    lua_pushnil(L);
    lua_setfield(L, table, *names);
  }
}

void wrapCharged(lua_State* L, int table, const char* name, bool logarithmic) {
  lua_getfield(L, table, name);
  lua_pushboolean(L, logarithmic);
  lua_pushcclosure(L, chargedCall, 2);
  lua_setfield(L, table, name);
}

// Opens the libraries a map module may use and removes the rest:
// - base without dofile, loadfile, load, collectgarbage, print and warn;
//   setmetatable refuses __gc; require is sandboxRequire;
// - string without dump and the pattern functions (find, match, gmatch, gsub),
//   whose backtracking runs inside one instruction where the hook cannot stop it;
//   rep charges rounds that copy nothing;
// - table without move (an unbounded C loop); sort, insert, remove and concat
//   charge their work;
// - math. No io, os, package, debug, coroutine or utf8.
int openSandbox(lua_State* L) {
  luaL_requiref(L, LUA_GNAME, luaopen_base, 1);
  luaL_requiref(L, LUA_STRLIBNAME, luaopen_string, 1);
  luaL_requiref(L, LUA_TABLIBNAME, luaopen_table, 1);
  luaL_requiref(L, LUA_MATHLIBNAME, luaopen_math, 1);
  lua_settop(L, 0);
  lua_pushglobaltable(L);  // 1
  static const char* const baseRemoved[] = {"dofile", "loadfile", "load", "collectgarbage", "print", "warn", nullptr};
  setNil(L, 1, baseRemoved);
  lua_getfield(L, 1, "setmetatable");
  lua_pushcclosure(L, guardedSetmetatable, 1);
  lua_setfield(L, 1, "setmetatable");
  lua_pushcfunction(L, sandboxRequire);
  lua_setfield(L, 1, "require");

  lua_getfield(L, 1, LUA_STRLIBNAME);  // 2
  static const char* const stringRemoved[] = {"dump", "find", "match", "gmatch", "gsub", nullptr};
  setNil(L, 2, stringRemoved);
  lua_getfield(L, 2, "rep");
  lua_pushcclosure(L, chargedRep, 1);
  lua_setfield(L, 2, "rep");
  lua_getfield(L, 1, LUA_TABLIBNAME);  // 3
  static const char* const tableRemoved[] = {"move", nullptr};
  setNil(L, 3, tableRemoved);
  wrapCharged(L, 3, "sort", true);
  wrapCharged(L, 3, "insert", false);
  wrapCharged(L, 3, "remove", false);
  wrapCharged(L, 3, "concat", false);

  lua_newtable(L);
  lua_setfield(L, LUA_REGISTRYINDEX, kModulesKey);
  return 0;
}

// Requires the map module (or runs the map file) and leaves its table on the stack.
int runModule(lua_State* L) {
  Sandbox* sb = sandboxOf(L);
  if (sb->mapFile != nullptr) {
    char path[4096];
    std::snprintf(path, sizeof path, "%s", sb->mapFile);
    pushFileChunk(L, sb->moduleName, path);
    lua_pushstring(L, sb->moduleName);
    lua_call(L, 1, 1);
  } else {
    lua_pushcfunction(L, sandboxRequire);
    lua_pushstring(L, sb->moduleName);
    lua_call(L, 1, 1);
  }
  if (!lua_istable(L, -1)) return luaL_error(L, "module '%s' does not return a table", sb->moduleName);
  return 1;
}

// Lua table to Value tree. Keys other than texts, numbers and booleans and values
// other than those and tables are left out. A table met again inside itself is
// left out there (the cycle is cut); a table reached twice by other paths is
// copied each time, which the value budget keeps from growing without end. Keyed
// entries are sorted (booleans, numbers, then texts) so the result does not depend
// on Lua's hash order.
class Converter {
 public:
  Converter(lua_State* L, const Limits& limits) : L_(L), limits_(limits) {}

  Value convert(int index) { return table(lua_absindex(L_, index), 1); }
  const std::string& problem() const { return problem_; }

 private:
  bool fail(std::string why) {
    if (problem_.empty()) problem_ = std::move(why);
    return false;
  }

  // One more entry (positional or keyed), with its share of the tree's memory.
  bool count(std::size_t bytes) {
    if (++values_ > limits_.maxValues)
      return fail("the map holds more than " + std::to_string(limits_.maxValues) + " values");
    return charge(bytes);
  }

  bool charge(std::size_t bytes) {
    bytes_ += bytes;
    if (bytes_ <= limits_.treeBytes) return true;
    return fail("the map's tables would take more than " + std::to_string(limits_.treeBytes >> 20) +
                " MB as values (a table reached by several paths is copied for each)");
  }

  Value value(int index, int depth) {
    switch (lua_type(L_, index)) {
      case LUA_TSTRING: return text(index);
      case LUA_TNUMBER:
        if (lua_isinteger(L_, index)) return static_cast<double>(lua_tointeger(L_, index));
        return lua_tonumber(L_, index);
      case LUA_TBOOLEAN: return lua_toboolean(L_, index) != 0;
      case LUA_TTABLE: return table(lua_absindex(L_, index), depth + 1);
      default: return Value();
    }
  }

  // Each Lua string becomes one shared text, however often the tables name it,
  // so the texts together stay within the Lua heap's ceiling.
  Value text(int index) {
    auto [it, added] = texts_.try_emplace(lua_topointer(L_, index));
    if (added) {
      std::size_t length = 0;
      const char* s = lua_tolstring(L_, index, &length);  // a string already: no conversion
      it->second = Value(std::string_view(s, length));
      charge(length + kTextBytes);
    }
    return it->second;
  }

  // A key as a Value; absent for kinds a Value table does not take.
  Value key(int index) {
    switch (lua_type(L_, index)) {
      case LUA_TSTRING: return text(index);
      case LUA_TNUMBER:
        if (lua_isinteger(L_, index)) return static_cast<double>(lua_tointeger(L_, index));
        return lua_tonumber(L_, index);
      case LUA_TBOOLEAN: return lua_toboolean(L_, index) != 0;
      default: return Value();
    }
  }

  static int rank(const Value& v) { return v.isBoolean() ? 0 : v.isNumber() ? 1 : 2; }
  static bool keyLess(const std::pair<Value, Value>& a, const std::pair<Value, Value>& b) {
    int ra = rank(a.first), rb = rank(b.first);
    if (ra != rb) return ra < rb;
    if (ra == 0) return !a.first.asBoolean() && b.first.asBoolean();
    if (ra == 1) return a.first.asNumber() < b.first.asNumber();
    return a.first.asText() < b.first.asText();
  }

  Value table(int index, int depth) {
    if (!problem_.empty()) return Value();
    if (depth > limits_.maxDepth)
      return fail("tables nest deeper than " + std::to_string(limits_.maxDepth) + " levels"), Value();
    if (!lua_checkstack(L_, 4)) return fail("out of Lua stack"), Value();
    const void* id = lua_topointer(L_, index);
    if (!open_.insert(id).second) return Value();  // a cycle: cut here

    if (!charge(kTableBytes)) return Value();
    Value out = Value::table();
    platform::Table* t = out.asTable();
    // The sequence 1..n first, in order, up to the first entry left out: kept as cells
    // while every item is one (a tile layer's data), else as values.
    lua_Integer run = 0;
    std::vector<std::uint32_t> cells;
    std::vector<Value> items;
    while (problem_.empty()) {
      if (lua_rawgeti(L_, index, run + 1) == LUA_TNIL) {
        lua_pop(L_, 1);
        break;
      }
      Value v = value(-1, depth);
      lua_pop(L_, 1);
      if (v.isAbsent() || !count(kPositionalBytes)) break;
      if (items.empty() && platform::Table::isCell(v)) {
        cells.push_back(static_cast<std::uint32_t>(v.asNumber()));
      } else {
        if (items.empty()) {
          items.assign(cells.begin(), cells.end());
          std::vector<std::uint32_t>().swap(cells);
        }
        items.push_back(std::move(v));
      }
      ++run;
    }
    if (!items.empty())
      t->assignPositional(std::move(items));
    else if (!cells.empty())
      t->assignCells(std::move(cells));
    // Everything else.
    std::vector<std::pair<Value, Value>> rest;
    lua_pushnil(L_);
    while (problem_.empty() && lua_next(L_, index) != 0) {
      if (lua_isinteger(L_, -2)) {
        lua_Integer k = lua_tointeger(L_, -2);
        if (k >= 1 && k <= run) {
          lua_pop(L_, 1);
          continue;
        }
      }
      Value k = key(-2);
      Value v = k.isAbsent() ? Value() : value(-1, depth);
      lua_pop(L_, 1);
      if (!v.isAbsent() && count(kKeyedBytes)) rest.emplace_back(std::move(k), std::move(v));
    }
    if (!problem_.empty()) {
      lua_settop(L_, index);  // lua_next may have stopped with a key pushed
      return Value();
    }
    std::sort(rest.begin(), rest.end(), keyLess);
    for (auto& [k, v] : rest) t->set(k, std::move(v));
    open_.erase(id);
    return out;
  }

  // Estimated bytes of the tree: a table with its allocation, a positional entry
  // (a Value with room for the list's growth), a keyed entry with its index slot,
  // and a text's record beside its characters.
  static constexpr std::size_t kTableBytes = sizeof(platform::Table) + 16;
  static constexpr std::size_t kPositionalBytes = 24;
  static constexpr std::size_t kKeyedBytes = 64;
  static constexpr std::size_t kTextBytes = 48;

  lua_State* L_;
  const Limits& limits_;
  std::size_t values_ = 0;
  std::size_t bytes_ = 0;
  std::unordered_set<const void*> open_;          // tables being converted, outermost to current
  std::unordered_map<const void*, Value> texts_;  // Lua string -> its text
  std::string problem_;
};

std::string errorText(lua_State* L, const Sandbox& sb, int status) {
  std::string text;
  if (lua_type(L, -1) == LUA_TSTRING) {
    std::size_t length = 0;
    const char* s = lua_tolstring(L, -1, &length);
    text.assign(s, length);
  } else {
    text = std::string("error object is a ") + luaL_typename(L, -1) + " value";
  }
  const char* why = sb.exhausted ? sb.why : status == LUA_ERRMEM && sb.memoryRefused ? "memory limit reached" : nullptr;
  // A limit that stopped the run is the whole story; Lua's own text for it says only
  // "not enough memory", which would mislead.
  if (sb.exhausted) return sb.why;
  if (why != nullptr && text.find(why) == std::string::npos) text = std::string(why) + " (" + text + ")";
  return text;
}

}  // namespace

bool validModuleName(std::string_view name) {
  if (name.empty() || name.size() > kMaxNameLength) return false;
  bool partStart = true;
  for (char c : name) {
    if (c == '.') {
      if (partStart) return false;
      partStart = true;
      continue;
    }
    bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_';
    if (!ok) return false;
    partStart = false;
  }
  return !partStart;
}

const Limits& defaultLimits() { return defaults(); }
void setDefaultLimits(const Limits& limits) { defaults() = limits; }

namespace {

Value run(const std::string& resourceDir, const std::string& moduleName, const std::string* mapFile, std::string& why,
          const Limits& limits) {
  Sandbox sb;
  sb.limits = limits;
  sb.resourceDir = resourceDir.c_str();
  sb.moduleName = moduleName.c_str();
  if (mapFile != nullptr) sb.mapFile = mapFile->c_str();
  if (limits.seconds > 0) {
    sb.hasDeadline = true;
    sb.deadline =
        Clock::now() + std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(limits.seconds));
  }
  lua_State* L = lua_newstate(sandboxAlloc, &sb);
  if (L == nullptr) {
    why = "cannot create a Lua state";
    return Value();
  }
  lua_pushcfunction(L, openSandbox);
  int status = lua_pcall(L, 0, 0, 0);
  if (status == LUA_OK) {
    lua_sethook(L, countHook, LUA_MASKCOUNT, kHookInterval);
    lua_pushcfunction(L, runModule);
    status = lua_pcall(L, 0, 1, 0);
  }
  Value result;
  try {
    if (status != LUA_OK) {
      why = errorText(L, sb, status);
    } else {
      Converter converter(L, limits);
      result = converter.convert(-1);
      if (!converter.problem().empty()) {
        why = converter.problem();
        result = Value();
      }
    }
  } catch (const std::bad_alloc&) {
    why = "out of memory while converting the module's table";
    result = Value();
  }
  lua_close(L);
  return result;
}

}  // namespace

Value loadModule(std::string_view name, std::string* problem, const Limits& limits) {
  std::string localProblem;
  std::string& why = problem != nullptr ? *problem : localProblem;
  why.clear();
  if (!validModuleName(name)) {
    why = "module name '" + std::string(name) + "' is not allowed (letters, digits and _ in parts joined by '.')";
    return Value();
  }
  return run(platform::files::resourceDirectory().string(), std::string(name), nullptr, why, limits);
}

Value loadFile(const std::filesystem::path& file, const std::filesystem::path& root, std::string* problem,
               const Limits& limits) {
  std::string localProblem;
  std::string& why = problem != nullptr ? *problem : localProblem;
  why.clear();
  // Named in messages as a module would be: its path in the root without ".lua".
  std::filesystem::path inRoot = file.lexically_relative(root);
  if (inRoot.empty() || *inRoot.begin() == "..") inRoot = file.filename();
  std::string name = inRoot.replace_extension().generic_string();
  std::replace(name.begin(), name.end(), '/', '.');
  const std::string path = file.string();
  if (path.size() >= 4096 || root.string().size() >= 4096) {
    why = "the map file's path is too long";
    return Value();
  }
  return run(root.string(), name, &path, why, limits);
}

}  // namespace quarrow::lua_loader
