/*
 * Tests ManagedDirectory wrapped around an MmapDirectory in a temporary folder. Files written
 * through it get a footer: a JSON object with version and CRC, then its length and a magic word.
 * Reads check and strip that footer, and each managed file name is recorded in ".managed.json".
 * write_raw and read_raw touch the disk directly, bypassing both layers, so tests can plant
 * damaged footers and lists. Cases cover golden footer bytes, footer validation, list rules,
 * confinement to the folder, forgetting deleted files and random damage.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <random>

#include "lumidex-common/hex.hpp"
#include "lumidex/directory/footer.hpp"
#include "lumidex/directory/managed_directory.hpp"
#include "lumidex/directory/mmap_directory.hpp"
#include "lumidex/directory/tests/temp_dir.hpp"

using namespace lumidex::directory;
using lumidex::common::as_bytes;
using lumidex::common::ByteVec;
using lumidex::common::hex_decode;
using lumidex::common::hex_encode;
using lumidex::testing::TempDir;

namespace {

MmapDirectory mmap(const TempDir& tmp) { return *MmapDirectory::open(tmp.path()); }

// Wraps a new MmapDirectory handle; a wrap error is shown through to_string.
ManagedDirectory managed(const TempDir& tmp) {
  auto m = ManagedDirectory::wrap(mmap(tmp).box_clone());
  EXPECT_TRUE(m) << (m ? "" : m.error().to_string());
  return std::move(*m);
}

// Writes bytes with the standard library alone, with no footer added and no registration in the
// managed list.
void write_raw(const TempDir& tmp, const std::string& name, const ByteVec& bytes) {
  std::ofstream(tmp.file(name), std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                        static_cast<std::streamsize>(bytes.size()));
}

ByteVec read_raw(const TempDir& tmp, const std::string& name) {
  std::ifstream in(tmp.file(name), std::ios::binary);
  return ByteVec(std::istreambuf_iterator<char>(in), {});
}

// Lays out a file as the footer format expects: body, JSON, then the JSON length and the magic,
// each a 32-bit little-endian word. For example, body "x" with a 10-byte JSON gives 1 + 10 + 4 + 4
// = 19 bytes.
ByteVec with_footer(std::string_view body, std::string_view json, std::uint32_t magic = 1337) {
  ByteVec out(body.begin(), body.end());
  out.insert(out.end(), json.begin(), json.end());
  lumidex::common::append_u32_le(out, static_cast<std::uint32_t>(json.size()));
  lumidex::common::append_u32_le(out, magic);
  return out;
}

// Folds either outcome into one string, the body text or the engine error text, so table cases
// compare a single value.
std::string read_result(const ManagedDirectory& dir, const std::string& name) {
  auto s = dir.open_read(name);
  if (!s) return lumidex::common::EngineError::open_read(s.error()).to_string();
  return std::string(s->read_bytes()->as_string_view());
}

TEST(ManagedDirectory, GoldenFooterOfAbc) {
  TempDir tmp;
  const ManagedDirectory dir = managed(tmp);
  auto w = dir.open_write("abc.idx");
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->write_all(as_bytes("abc")));
  ASSERT_TRUE(w->finish());
  // "abc", {"version":{"major":0,"minor":22,"patch":1,"index_format_version":6},"crc":891568578},
  // JSON length 85, magic 1337.
  EXPECT_EQ(hex_encode(read_raw(tmp, "abc.idx")),
            "61 62 63 7B 22 76 65 72 73 69 6F 6E 22 3A 7B 22 6D 61 6A 6F 72 22 3A 30 2C 22 6D 69 6E 6F 72 22 "
            "3A 32 32 2C 22 70 61 74 63 68 22 3A 31 2C 22 69 6E 64 65 78 5F 66 6F 72 6D 61 74 5F 76 65 72 73 69 "
            "6F 6E 22 3A 36 7D 2C 22 63 72 63 22 3A 38 39 31 35 36 38 35 37 38 7D 55 00 00 00 39 05 00 00");
  // Reading strips the footer and gives only "abc", and the handle's len of 3 shows the footer is
  // hidden from readers. Finishing the writer also recorded the name in ".managed.json".
  EXPECT_EQ(read_result(dir, "abc.idx"), "abc");
  auto handle = dir.get_file_handle("abc.idx");
  ASSERT_TRUE(handle);
  EXPECT_EQ((*handle)->len(), 3u);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(read_raw(tmp, ".managed.json").data()),
                        read_raw(tmp, ".managed.json").size()),
            "[\"abc.idx\"]\n");
}

TEST(ManagedDirectory, EmptyBodyAndUnfinishedWriter) {
  TempDir tmp;
  const ManagedDirectory dir = managed(tmp);
  auto w = dir.open_write("empty.idx");
  ASSERT_TRUE(w);
  ASSERT_TRUE(w->finish());
  EXPECT_EQ(read_result(dir, "empty.idx"), "");
  {
    auto unfinished = dir.open_write("unfinished.idx");
    ASSERT_TRUE(unfinished);
    ASSERT_TRUE(unfinished->write_all(as_bytes("partial")));
  }
  EXPECT_EQ(read_raw(tmp, "unfinished.idx").size(), 7u);
  EXPECT_EQ(read_result(dir, "unfinished.idx").rfind("Failed to open file for read: ", 0), 0u);
}

struct FooterCase {
  const char* name;
  ByteVec file;
  std::string expected;  // body text, or the engine error text
};

TEST(ManagedDirectory, FooterChecks) {
  // The crc of 1 matches none of the bodies, yet the cases below read successfully, so open_read
  // does not compare the CRC.
  const std::string good_json = R"({"version":{"major":0,"minor":22,"patch":1,"index_format_version":6},"crc":1})";
  // Pads the JSON with spaces to exactly 50000 bytes, a length the checks accept; 50001 is refused
  // below.
  const std::string padded_50000 = good_json + std::string(50000 - good_json.size(), ' ');
  const std::string io = "Failed to open file for read: 'IoError { io_error: Custom { kind: ";
  // The library's index format is 6. Formats 5 and 4 are accepted, through reordered keys and the
  // positional array form, while formats 3 and 7 are refused as IncompatibleIndex.
  const FooterCase cases[] = {
      {"three bytes", hex_decode("01 02 03"),
       io + "UnexpectedEof, error: \"File corrupted. The file is smaller than 4 bytes (len=3).\" }, filepath: \"f\" }'"},
      {"five bytes", hex_decode("01 02 03 04 05"),
       io + "UnexpectedEof, error: \"failed to fill whole buffer\" }, filepath: \"f\" }'"},
      {"bad magic", with_footer("x", good_json, 1336),
       io + "InvalidData, error: \"Footer magic byte mismatch. File corrupted or index was created using old an "
            "lumidex version which is not supported anymore. Please use lumidex 0.15 or above to recreate the "
            "index.\" }, filepath: \"f\" }'"},
      {"length 50001", [] {
         // One hundred spaces followed by a footer length of 50001: the length limit triggers
         // before any JSON is read.
         ByteVec v(100, ' ');
         lumidex::common::append_u32_le(v, 50001);
         lumidex::common::append_u32_le(v, 1337);
         return v;
       }(),
       io + "InvalidData, error: \"Footer seems invalid as it suggests a footer len of 50001. File is corrupted, or "
            "the index was created with a different & old version of lumidex.\" }, filepath: \"f\" }'"},
      {"length beyond file", [] {
         // Ten spaces plus the 8-byte tail make 18 bytes, but the tail claims 40 JSON bytes; the
         // error reports len=48 (40 + 8) as the footer size the file cannot hold.
         ByteVec v(10, ' ');
         lumidex::common::append_u32_le(v, 40);
         lumidex::common::append_u32_le(v, 1337);
         return v;
       }(),
       io + "UnexpectedEof, error: \"File corrupted. The file is smaller than it's footer bytes (len=48).\" }, "
            "filepath: \"f\" }'"},
      {"length 50000 fits", with_footer("body", padded_50000), "body"},
      {"keys reordered, unknown key",
       with_footer("b", R"({"crc":5,"extra":[1],"version":{"index_format_version":5,"patch":0,"minor":1,"major":0}})"),
       "b"},
      {"positional form", with_footer("p", R"([[0,22,1,4],7])"), "p"},
      {"format 3", with_footer("x", R"({"version":{"major":0,"minor":21,"patch":0,"index_format_version":3},"crc":1})"),
       "Failed to open file for read: 'IncompatibleIndex(Library version: 6, index version: 3. Change lumidex to a "
       "version compatible with index format 3 (e.g. 0.21.x) and rebuild your project.)'"},
      {"format 7", with_footer("x", R"({"version":{"major":0,"minor":22,"patch":1,"index_format_version":7},"crc":1})"),
       "Failed to open file for read: 'IncompatibleIndex(Library version: 6, index version: 7. Change lumidex to a "
       "version compatible with index format 7 (e.g. 0.22.x) and rebuild your project.)'"},
  };
  for (const auto& c : cases) {
    // Each case gets a new folder and a new ManagedDirectory, so neither file "f" nor the managed
    // list carries over between cases.
    TempDir tmp;
    write_raw(tmp, "f", c.file);
    EXPECT_EQ(read_result(managed(tmp), "f"), c.expected) << c.name;
  }
  // JSON faults: duplicated or missing keys and broken text are refused as invalid data.
  const char* bad_json[] = {
      R"({"crc":1,"crc":2,"version":{"major":0,"minor":22,"patch":1,"index_format_version":6}})",
      R"({"version":{"major":0,"minor":22,"patch":1,"index_format_version":6}})",
      R"({"version":{"major":0,"minor":22,"patch":1},"crc":1})",
      R"({"version":)",
  };
  // Only the common error prefix is compared, so the JSON parser's own wording is not fixed by the
  // test.
  for (const char* json : bad_json) {
    TempDir tmp;
    write_raw(tmp, "f", with_footer("x", json));
    EXPECT_EQ(read_result(managed(tmp), "f").rfind(io, 0), 0u) << json;
  }
}

TEST(ManagedDirectory, ManagedListRules) {
  TempDir tmp;
  {
    const ManagedDirectory dir = managed(tmp);
    EXPECT_FALSE(std::filesystem::exists(tmp.file(".managed.json")));
    // The writer lock file and the list file itself are never listed, so registering them does not
    // create ".managed.json"; the atomic_write of meta.json is what adds the first entry.
    ASSERT_TRUE(dir.register_file_as_managed(".lumidex-writer.lock"));
    ASSERT_TRUE(dir.register_file_as_managed(".managed.json"));
    EXPECT_FALSE(std::filesystem::exists(tmp.file(".managed.json")));
    ASSERT_TRUE(dir.atomic_write("meta.json", as_bytes("{}")));
    EXPECT_EQ(dir.managed_paths(), (std::unordered_set<std::string>{"meta.json"}));
    // A path registered again is not saved again.
    std::filesystem::remove(tmp.file(".managed.json"));
    // The list file was just removed, so its continued absence shows that registering a name
    // already known triggered no save.
    ASSERT_TRUE(dir.register_file_as_managed("meta.json"));
    EXPECT_FALSE(std::filesystem::exists(tmp.file(".managed.json")));
    // The name holds a tab, a quote, a backslash and the control byte 0x01, to check how the saved
    // JSON escapes each one.
    ASSERT_TRUE(dir.register_file_as_managed("tab\tquote\"back\\\x01.idx"));
    EXPECT_EQ(dir.managed_paths().size(), 2u);
    const ByteVec raw = read_raw(tmp, ".managed.json");
    const std::string text(raw.begin(), raw.end());
    EXPECT_NE(text.find("\"tab\\tquote\\\"back\\\\\\u0001.idx\""), std::string::npos) << text;
    EXPECT_EQ(text.back(), '\n');
    // A name that is not valid UTF-8 is refused.
    EXPECT_FALSE(dir.register_file_as_managed(std::string("bad\xFF")));
  }
  // Reopening reads the list back; blanks around the array are accepted.
  write_raw(tmp, ".managed.json", ByteVec{' ', '[', '"', 'a', '"', ',', '"', 'a', '"', ']', '\n', ' '});
  // The duplicated "a" collapses into a single entry.
  EXPECT_EQ(managed(tmp).managed_paths(), (std::unordered_set<std::string>{"a"}));

  // An object where an array belongs makes wrap itself fail with a data-corruption error naming
  // the list file.
  write_raw(tmp, ".managed.json", ByteVec{'{', '}'});
  auto broken = ManagedDirectory::wrap(mmap(tmp).box_clone());
  ASSERT_FALSE(broken);
  EXPECT_EQ(broken.error().to_string().rfind("Data corrupted: 'Data corruption (in file `\".managed.json\"`): "
                                             "Managed file cannot be deserialized: ",
                                             0),
            0u)
      << broken.error().to_string();
}

TEST(ManagedDirectory, TamperedListCannotReachOutsideTheFolder) {
  TempDir outer;
  std::filesystem::create_directory(outer.file("index"));
  std::ofstream(outer.file("victim")) << "keep me";
  const std::string index = outer.file("index");
  {
    // The planted list holds one parent-relative path, one absolute path and one plain name.
    std::ofstream(index + "/.managed.json") << R"(["../victim","/etc/hostname","ok.idx"])";
  }
  auto dir = ManagedDirectory::wrap(MmapDirectory::open(index)->box_clone());
  ASSERT_TRUE(dir);
  int refused = 0;
  for (const auto& p : dir->managed_paths()) {
    // Deletes through inner(), the MmapDirectory, so only its own path checks stand between the
    // listed names and the file system.
    auto r = dir->inner().delete_file(p);
    if (!r && r.error().kind == lumidex::common::DeleteError::Kind::IoError) ++refused;
  }
  // Both the relative and the absolute path must fail with IoError, and the file outside the
  // folder must survive.
  EXPECT_EQ(refused, 2);
  EXPECT_TRUE(std::filesystem::exists(outer.file("victim")));
  // Writes whose names contain ".." or a slash are refused too.
  EXPECT_FALSE(dir->open_write("../escape"));
  EXPECT_FALSE(dir->atomic_write("sub/x", {}));
}

TEST(ManagedDirectory, ForgetAndSave) {
  TempDir tmp;
  const ManagedDirectory dir = managed(tmp);
  for (const char* name : {"a.idx", "b.idx", "c.idx"}) {
    auto w = dir.open_write(name);
    ASSERT_TRUE(w && w->finish());
  }
  // b.idx is deleted from disk through the inner directory, which leaves its name in the managed
  // list.
  ASSERT_TRUE(dir.inner().delete_file("b.idx"));
  const std::string deleted[] = {"b.idx"};
  // forget_and_save drops the name and saves the list, so a fresh wrap of the same folder reads
  // back only a.idx and c.idx.
  ASSERT_TRUE(dir.forget_and_save(deleted));
  EXPECT_EQ(managed(tmp).managed_paths(), (std::unordered_set<std::string>{"a.idx", "c.idx"}));
  // A copy made after the forget also sees two names, and the debug text lists them sorted.
  const ManagedDirectory clone = dir;
  EXPECT_EQ(clone.managed_paths().size(), 2u);
  EXPECT_NE(dir.debug().find("managed_paths: {\"a.idx\", \"c.idx\"}"), std::string::npos) << dir.debug();
}

TEST(ManagedDirectory, RandomDamageNeverCrashes) {
  TempDir tmp;
  const ManagedDirectory dir = managed(tmp);
  {
    auto w = dir.open_write("good.idx");
    ASSERT_TRUE(w && w->write_all(as_bytes("some body bytes")) && w->finish());
  }
  const ByteVec good = read_raw(tmp, "good.idx");
  std::mt19937 rng(1234);
  // Even rounds truncate to a random length, and odd rounds flip three bits at random; the fixed
  // seed keeps runs repeatable. A read that still succeeds must not report a body longer than the
  // damaged file.
  for (int round = 0; round < 300; ++round) {
    ByteVec damaged = good;
    if (round % 2 == 0) {
      damaged.resize(rng() % (good.size() + 1));
    } else {
      for (int k = 0; k < 3; ++k) damaged[rng() % damaged.size()] ^= static_cast<std::uint8_t>(1u << (rng() % 8));
    }
    const std::string name = "d" + std::to_string(round);
    write_raw(tmp, name, damaged);
    auto r = dir.open_read(name);
    if (r) {
      EXPECT_LE(r->len(), damaged.size());
    }
  }
}

}  // namespace
