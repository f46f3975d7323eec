// The settings the program reads from its environment: whole numbers and a
// switch, each read by one parser.
#pragma once

namespace platform {

/// An environment setting read as a whole number.
struct env_number {
  /// The setting as given; null when it is unset.
  const char* text = nullptr;
  /// Whether `text` is decimal digits alone, no more of them than the
  /// largest value allowed has, of a value in the range allowed.
  bool ok = false;
  /// The value, when `ok`.
  unsigned long value = 0;
};

/// Reads environment setting `name` as a whole number from `least` to
/// `most`. The caller tells of one that is set but not `ok`.
env_number env_number_of(const char* name, unsigned long least, unsigned long most);

/// Whether environment setting `name` is "1".
bool env_switch_on(const char* name);

/// Whether KINLINT_DIRECT_IO=1 asks for the direct disk rather than the one
/// with views of the files and buffering.
inline bool direct_disk_asked() {
  return env_switch_on("KINLINT_DIRECT_IO");
}

}  // namespace platform
