/*
 * Gives each test a directory with a random name and resolves every relative name against that
 * root. The constructor either creates the directory or aborts, so the other methods can rely on
 * root_, and the destructor removes the whole tree. File system errors go into local error codes
 * rather than exceptions, so a failed step shows up in what the test reads or lists afterwards.
 * CHeldFile stands apart and keeps one file open through its own platform object.
 */
#include "tests/temp_tree.h"

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <sstream>
#include <system_error>

#include "platform/platform.h"

namespace fs = std::filesystem;

namespace {

fs::path TempBase() {
  const char* env = std::getenv("TMPDIR");
  if (env != nullptr && *env != '\0') return fs::path(env);
  std::error_code ec;
  fs::path p = fs::temp_directory_path(ec);
  return ec ? fs::path("/tmp") : p;
}

}  // namespace

CTempTree::CTempTree() {
  std::random_device seed;
  std::mt19937_64 gen((static_cast<uint64_t>(seed()) << 32) ^ seed());
  fs::path base = TempBase();
  std::error_code ec;
  base = fs::weakly_canonical(base, ec);  // the executable's own path comes resolved too
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::ostringstream name;
    name << "quarvel-test-" << std::hex << gen();
    fs::path candidate = base / name.str();
    // create_directory returns false for a directory that already exists, so a name another run
    // holds is never shared; the next attempt draws a new one.
    if (fs::create_directory(candidate, ec) && !ec) {
      root_ = candidate.string();
      return;
    }
  }
  std::abort();  // no temporary directory at all: no test can run
}

CTempTree::~CTempTree() {
  std::error_code ec;
  fs::remove_all(root_, ec);
}

std::string CTempTree::Path(const std::string& relative) const { return root_ + "/" + relative; }

void CTempTree::Write(const std::string& relative, const std::string& bytes) const {
  fs::path p(Path(relative));
  std::error_code ec;
  if (p.has_parent_path()) fs::create_directories(p.parent_path(), ec);
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string CTempTree::Read(const std::string& relative) const {
  return ReadFileBytes(Path(relative));
}

bool CTempTree::Exists(const std::string& relative) const {
  std::error_code ec;
  // The link itself is examined, not its target, so a dangling symbolic link counts as existing.
  return fs::symlink_status(Path(relative), ec).type() != fs::file_type::not_found && !ec;
}

void CTempTree::MakeDirs(const std::string& relative) const {
  std::error_code ec;
  fs::create_directories(Path(relative), ec);
}

std::vector<std::string> CTempTree::List() const {
  std::vector<std::string> entries;
  std::error_code ec;
  for (fs::recursive_directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec)) {
    std::string rel = fs::path(it->path()).lexically_relative(root_).generic_string();
    // is_directory follows links, so the second test keeps a link to a directory listed without a
    // slash, like a file.
    if (it->is_directory() && !it->is_symlink()) rel += "/";
    entries.push_back(rel);
  }
  std::sort(entries.begin(), entries.end());
  return entries;
}

std::string CTempTree::Dump() const {
  std::string out;
  for (const std::string& entry : List()) out += entry + "\n";
  return out;
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

CHeldFile::CHeldFile(const std::string& path)
    : platform_(CreateHostPlatform()),
      file_(platform_->OpenExclusive(path, CPlatform::kCreateKeep, 0)) {}

// Defined here because deleting through the unique_ptr members needs the complete types, which the
// header only declares. Members go in reverse order, so the file closes before its platform is
// destroyed.
CHeldFile::~CHeldFile() = default;

void CHeldFile::Release() { file_.reset(); }
