// A temporary directory tree for one test, removed when the test ends.
#ifndef QUARVEL_TESTS_TEMP_TREE_H_
#define QUARVEL_TESTS_TEMP_TREE_H_

#include <memory>
#include <string>
#include <vector>

class CPlatform;
class CPlatformFile;

class CTempTree {
 public:
  CTempTree();  // a fresh directory under $TMPDIR (or /tmp)
  ~CTempTree();
  CTempTree(const CTempTree&) = delete;
  CTempTree& operator=(const CTempTree&) = delete;

  // The tree's root, without a trailing separator.
  const std::string& Root() const { return root_; }
  // Root() + "/" + relative ('/' separated).
  std::string Path(const std::string& relative) const;

  // Writes `bytes` to `relative`, creating missing parent directories.
  void Write(const std::string& relative, const std::string& bytes) const;
  // The file's bytes; empty when missing.
  std::string Read(const std::string& relative) const;
  bool Exists(const std::string& relative) const;
  void MakeDirs(const std::string& relative) const;
  // Every entry below the root, relative, sorted, directories ending in '/'.
  std::vector<std::string> List() const;
  // List() as one text, a line each; for failure messages.
  std::string Dump() const;

 private:
  std::string root_;
};

// The bytes of a file anywhere; empty when missing.
std::string ReadFileBytes(const std::string& path);

// Holds `path` (created when missing) with sharing denied until released or
// destroyed, through a platform object of its own, as another run would.
class CHeldFile {
 public:
  explicit CHeldFile(const std::string& path);
  ~CHeldFile();
  CHeldFile(const CHeldFile&) = delete;
  CHeldFile& operator=(const CHeldFile&) = delete;

  bool Held() const { return file_ != nullptr; }
  void Release();

 private:
  std::unique_ptr<CPlatform> platform_;
  std::unique_ptr<CPlatformFile> file_;
};

#endif  // QUARVEL_TESTS_TEMP_TREE_H_
