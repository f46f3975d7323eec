/*
 * Turns directory arguments into prefixes that file names are appended to directly, asking the
 * file system only where a trailing separator is missing.
 */
#include "driver/directories.h"

#include <sys/stat.h>

#include <cstdlib>

namespace {

bool ends_in_separator(const std::string& dir) {
  return !dir.empty() && dir.back() == '/';
}

bool is_directory(const std::string& path) {
  struct stat st {};
  // stat follows links, so a link to a directory counts; a failed call reads as no directory.
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether anything stands under the name, a dangling symlink included.
bool exists(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

bool directory_without_separator(const std::string& dir) {
  return !dir.empty() && !ends_in_separator(dir) && is_directory(dir);
}

std::string database_directory(const std::string& dir, const std::string& first_file) {
  // With "db" a directory, the result is "db/" unless an entry "db" + first_file exists.
  if (!directory_without_separator(dir) || exists(dir + first_file)) return dir;
  return dir + "/";
}

std::string scratch_directory(const std::string& dir) {
  return directory_without_separator(dir) ? dir + "/" : dir;
}

std::string default_scratch_directory() {
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = tmp && *tmp ? tmp : "/tmp";
  // "/var/tmp" becomes "/var/tmp/", whether or not it exists.
  if (!ends_in_separator(dir)) dir += '/';
  return dir;
}
