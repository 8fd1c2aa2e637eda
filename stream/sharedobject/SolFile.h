#pragma once

// The shared-object file (".sol" for local objects, ".sor" for a remote object's local
// copy, ".ssl"/".ssr" when secure): tagged records, big-endian.
//
//   tag 2, long header (0x00BF + u32 length): "WXSO", u16 version (written 4), u32 server
//          value (version 4 only), the object name (u16 length + bytes), then the data as a
//          shared-data record of ZDE: u32 data version and per member its name, its value
//          and a store-state byte;
//   tag 3, long header (0x00FF + u32 length), only in hashed files: the unescaped relative
//          path (u16 length + bytes).

#include "stream/ZdeStream.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace vx {

namespace SolFile {

constexpr uint16_t kDataTag = 2;
constexpr uint16_t kPathTag = 3;
constexpr uint16_t kVersion = 4;

// Writes the file into a writing stream's buffer; empty tells whether the data had no
// member (such an object leaves no file). Returns the byte count.
uint32_t serialize(ZdeStream& out, std::string_view name, uint32_t serverValue, ZdeSharedData& shared,
                   std::string_view tag3Path, bool& empty);

// Reads a file's data into shared.data. False, with nothing loaded, for a file that is
// damaged, foreign or another object's (names compared case-blind).
bool read(const uint8_t* bytes, uint32_t size, std::string_view name, ScriptHost* host, NativeServices* services,
          ZdeSharedData& shared, uint32_t& serverValue);

// The relative path in tag 3 of the file at path; false when it has none.
bool readTag3Path(const std::string& path, std::string& out);

// The whole file (at most maxBytes); false when it cannot be read or is larger.
bool readWhole(const std::string& path, std::vector<uint8_t>& out, uint64_t maxBytes = uint64_t(1) << 31);

}  // namespace SolFile

}  // namespace vx
