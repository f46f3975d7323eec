/*
 * Builds a database directory from a fuzzer's bytes, runs the checker on it in process and judges
 * the result. run_fuzz_input does the building and the run; the two problem functions call it,
 * parse its JSON output and compare that with a text run or with a repaired copy.
 * encode_fuzz_input goes the other way, from a directory to input bytes. The directories under the
 * root are wiped and reused, so two runs must not share a root at the same time.
 */
#include "support/fuzz_input.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>

#include "db_layout.h"
#include "driver/run.h"
#include "platform/output.h"
#include "support/heap_setting.h"
#include "support/json_lines.h"
#include "support/runner.h"
#include "support/tempdir.h"

namespace kltest {

using dblayout::kFileCount;
using dblayout::kFileNames;

FuzzOutcome run_fuzz_input(const uint8_t* data, size_t size, const std::string& root,
                           bool keep_output, const std::vector<std::string>& extra_args) {
  namespace fs = std::filesystem;
  FuzzOutcome o;
  const std::string db = root + "/db/";
  const std::string scratch = root + "/scratch/";
  std::error_code ec;
  fs::remove_all(root + "/db", ec);
  fs::remove_all(root + "/scratch", ec);
  fs::create_directories(db);
  fs::create_directories(scratch);

  // Input too short for the two header bytes gets defaults: no bytes at all mean six empty files,
  // and a missing heap byte means 255, which gives 1000 + 250 * 255 = 64750 and still fits 16
  // bits.
  const uint8_t mask = size > 0 ? data[0] : 0x3f;
  const uint8_t heap = size > 1 ? data[1] : 255;
  size_t at = 2;
  for (int i = 0; i < kFileCount; ++i) {
    if (!(mask & (1 << i))) continue;
    // Bit 6 counts only together with bit 3, and the directory takes no bytes from the input.
    if (i == 3 && (mask & 0x40)) {
      fs::create_directory(db + kFileNames[i]);
      continue;
    }
    size_t len = 0;
    // With fewer than two bytes left the length stays 0. Moving at to size also pulls back the
    // start value 2 of a one-byte input, so that size - at below cannot wrap around.
    if (at + 2 <= size) {
      len = static_cast<size_t>(data[at] | data[at + 1] << 8);
      at += 2;
    } else {
      at = size;
    }
    if (len > size - at) len = size - at;
    // The temporary stream closes at the end of this statement, so the file is complete before the
    // snapshot.
    std::ofstream(db + kFileNames[i], std::ios::binary)
        .write(reinterpret_cast<const char*>(data + at), static_cast<std::streamsize>(len));
    at += len;
  }

  const auto before = snapshot(db);
  {
    const HeapSetting heap_free(static_cast<uint16_t>(1000 + 250 * heap));
    std::vector<std::string> args = {db, "-s" + scratch};
    args.insert(args.end(), extra_args.begin(), extra_args.end());
    if (keep_output) {
      o = FuzzOutcome{};
      RunResult r = run_checker(args);
      o.status = r.status;
      o.out = r.out;
    } else {
      std::FILE* null = std::fopen("/dev/null", "w");
      platform::set_output(null);
      platform::set_note_output(null);
      o.status = run(args);
      // Both outputs leave the stream before it is closed, so that no later write reaches a closed
      // file.
      platform::set_output(nullptr);
      platform::set_note_output(nullptr);
      std::fclose(null);
    }
  }
  o.unchanged = before == snapshot(db);
  o.scratch_clean = !path_exists(scratch + "merge.tmp");
  return o;
}

std::string fuzz_json_problem(const uint8_t* data, size_t size, const std::string& root) {
  const FuzzOutcome text = run_fuzz_input(data, size, root, true, {"-q"});
  const FuzzOutcome json = run_fuzz_input(data, size, root, true, {"-q", "--format=json"});
  if (!json.unchanged || !json.scratch_clean) return "the JSON run left the files changed";
  JsonRun run;
  const std::string problem = read_json_run(json.out, json.status, run);
  if (!problem.empty()) return problem;
  if (json.status != text.status) return "the JSON run ended with another status";
  // The text run's first line has no counterpart in run.texts and is dropped: "head\nA\n" leaves
  // "A\n".
  const size_t nl = text.out.find('\n');
  const std::string body = nl == std::string::npos ? "" : text.out.substr(nl + 1);
  if (run.texts != body) return "the JSON texts differ from the text run";
  return "";
}

std::string fuzz_repair_problem(const uint8_t* data, size_t size, const std::string& root) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // run_fuzz_input does not clear these two, and a copy left by an earlier input would be taken
  // for this one's.
  fs::remove_all(root + "/new", ec);
  fs::remove_all(root + "/again", ec);
  const FuzzOutcome o =
      run_fuzz_input(data, size, root, true, {"-q", "--format=json", "--repair=" + root + "/new"});
  if (!o.unchanged) return "the repair changed the original";
  if (!o.scratch_clean) return "the repair left merge.tmp";
  JsonRun run;
  if (std::string p = read_json_run(o.out, o.status, run); !p.empty()) return p;
  if (!path_exists(root + "/new")) return o.status == 2 ? "" : "no copy, and yet not status 2";

  // The copy is the original with every fix applied.
  std::map<std::string, std::string> files = snapshot(root + "/db");
  // The map starts as the original, shown unchanged above, so a match means the fix objects
  // account for each byte the repair altered.
  if (std::string p = apply_fixes(files, objects_of(run, "fix")); !p.empty()) return p;
  if (files != snapshot(root + "/new"))
    return "the copy is not the original with the fixes applied";

  // The copy's check finds what is left; a repair of it changes nothing.
  const uint8_t heap = size > 1 ? data[1] : 255;
  // The setting made inside run_fuzz_input ended with that call, so the same heap size is set
  // again for the copy.
  const HeapSetting heap_free(static_cast<uint16_t>(1000 + 250 * heap));
  const RunResult again = run_checker({root + "/new/", "-s" + root + "/scratch/", "-q",
                                       "--format=json", "--repair=" + root + "/again"});
  JsonRun again_run;
  if (std::string p = read_json_run(again.out, again.status, again_run); !p.empty()) return p;
  std::vector<std::string> left, found;
  for (const JsonValue* v : objects_of(run, "left")) left.push_back(v->members.at("text").text);
  for (const JsonValue* v : objects_of(again_run, "finding"))
    found.push_back(v->members.at("text").text);
  if (left != found) return "the left objects are not the copy's findings";
  if (!objects_of(again_run, "fix").empty())
    return "a repair of the repaired copy changed something";
  return "";
}

std::vector<uint8_t> encode_fuzz_input(const std::string& dir, uint8_t heap) {
  std::vector<uint8_t> in(2, 0);
  in[1] = heap;
  for (int i = 0; i < kFileCount; ++i) {
    const std::string path = dir + "/" + kFileNames[i];
    if (!path_exists(path)) continue;
    in[0] = static_cast<uint8_t>(in[0] | 1 << i);
    std::string b = read_file(path);
    // The length field has two bytes, so a longer file is cut at 65535; a length of 300 is stored
    // as 0x2c, 0x01.
    if (b.size() > 65535) b.resize(65535);
    in.push_back(static_cast<uint8_t>(b.size()));
    in.push_back(static_cast<uint8_t>(b.size() >> 8));
    in.insert(in.end(), b.begin(), b.end());
  }
  return in;
}

}  // namespace kltest
