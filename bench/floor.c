/* The floor for a run over the benchmark's workload: a minimal program that
 * makes only the system calls the work needs, to compare quarvel against on
 * the same machine and tree.
 *
 *   floor INBOUND FILEECHO LOGFILE
 *
 * The TICs go in batches of 256, each committed as a run that loses nothing
 * to a kill or a power cut must: per TIC open, lock, fstat and read the TIC,
 * which stays open; one mkdir of the area (it exists); one lstat of the
 * announced file (a plain file?); the mark <TIC>.moved made with one
 * exclusive open and a close. Then one syncfs of the inbound. Per TIC one
 * rename of the file (across file systems: an in-kernel copy renamed into
 * place); open, lock, fstat, read the area's list, check every line (ends in
 * CR LF, not blank, not the file's entry), append the entry with one pwrite,
 * close. Then one syncfs of each file system written. Per TIC (the source of
 * a copy,) one unlink of the TIC, its close; one syncfs of the inbound; per
 * TIC one unlink of the mark and one write of the log line. The inbound is
 * listed once and sorted by upper-cased name.
 * It handles exactly what the benchmark lays (lists that only grow) and is no
 * replacement for quarvel: a list that would need rewriting is reported and
 * the run fails. */
#define _GNU_SOURCE
#include <ctype.h>
#include <dirent.h>
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <strings.h>
#include <sys/file.h>
#include <sys/sendfile.h>
#include <sys/stat.h>
#include <unistd.h>

static int by_upper(const void* a, const void* b) {
  return strcasecmp(*(char* const*)a, *(char* const*)b);
}

/* The value of the first line whose keyword is `key` (case ignored). */
static int lookup(const char* data, size_t size, const char* key, const char** value,
                  size_t* length) {
  size_t klen = strlen(key);
  const char* p = data;
  const char* end = data + size;
  while (p < end) {
    const char* nl = memchr(p, '\n', (size_t)(end - p));
    const char* line_end = nl ? nl : end;
    const char* e = line_end > p && line_end[-1] == '\r' ? line_end - 1 : line_end;
    if ((size_t)(e - p) > klen && p[klen] == ' ' && strncasecmp(p, key, klen) == 0) {
      const char* v = p + klen + 1;
      while (v < e && *v == ' ') ++v;
      *value = v;
      *length = (size_t)(e - v);
      return 1;
    }
    p = nl ? nl + 1 : end;
  }
  return 0;
}

static char* read_whole(int fd, size_t* size) {
  struct stat st;
  if (fstat(fd, &st) != 0) return NULL;
  char* buf = malloc((size_t)st.st_size + 1);
  size_t have = 0;
  while (have < (size_t)st.st_size) {
    ssize_t n = read(fd, buf + have, (size_t)st.st_size - have);
    if (n <= 0) break;
    have += (size_t)n;
  }
  *size = have;
  return buf;
}

/* Whether the list can be extended: every line ends in CR LF, none is
 * blank, none is an entry for `name`. */
static int list_extends(const char* data, size_t size, const char* name, size_t nlen) {
  const char* p = data;
  const char* end = data + size;
  while (p < end) {
    const char* nl = memchr(p, '\n', (size_t)(end - p));
    if (nl == NULL || nl == p || nl[-1] != '\r' || nl - 1 == p) return 0;
    if (memchr(p, '\r', (size_t)(nl - 1 - p)) != NULL) return 0;
    if ((size_t)(nl - 1 - p) > nlen && p[nlen] == ' ' && strncasecmp(p, name, nlen) == 0) return 0;
    p = nl + 1;
  }
  return 1;
}

/* A move to another file system: the bytes copied in the kernel to a
 * temporary name beside the target, mode and times kept, renamed into
 * place; the source goes after the commit's sync. */
static int move_across(const char* from, const char* to) {
  char temp[4200];
  snprintf(temp, sizeof temp, "%s.floor.tmp", to);
  int in = open(from, O_RDONLY | O_CLOEXEC);
  struct stat st;
  if (in < 0 || flock(in, LOCK_SH | LOCK_NB) != 0 || fstat(in, &st) != 0) return -1;
  int out = open(temp, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (out < 0) return -1;
  off_t offset = 0;
  int use_sendfile = 0;
  while (offset < st.st_size) {
    ssize_t n = use_sendfile
                    ? sendfile(out, in, &offset, (size_t)(st.st_size - offset))
                    : copy_file_range(in, &offset, out, NULL, (size_t)(st.st_size - offset), 0);
    if (n < 0 && !use_sendfile && (errno == EXDEV || errno == EINVAL || errno == EOPNOTSUPP)) {
      use_sendfile = 1;
      continue;
    }
    if (n <= 0) return -1;
  }
  const struct timespec times[2] = {st.st_atim, st.st_mtim};
  if (fchmod(out, st.st_mode & 07777) != 0 || futimens(out, times) != 0 || close(out) != 0 ||
      rename(temp, to) != 0) {
    return -1;
  }
  close(in);
  return 0;
}

static int sync_of(const char* path) {
  int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0 || syncfs(fd) != 0) return -1;
  return close(fd);
}

enum { kBatch = 256 };

/* One TIC of a batch, from its reading to its commit. */
struct staged {
  char tic_path[4096], mark[4200], from[4096], line[1024];
  int tic_fd, across;
};

int main(int argc, char** argv) {
  if (argc != 4) return 2;
  const char* inbound = argv[1];
  const char* fileecho = argv[2];
  int log = open(argv[3], O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (log < 0 || flock(log, LOCK_EX | LOCK_NB) != 0) return 1;
  const char start[] = "=== Start\r\n";
  if (write(log, start, sizeof start - 1) < 0) return 1;

  DIR* d = opendir(inbound);
  if (d == NULL) return 1;
  size_t count = 0, cap = 1024;
  char** names = malloc(cap * sizeof *names);
  struct dirent* e;
  while ((e = readdir(d)) != NULL) {
    size_t n = strlen(e->d_name);
    if (n < 4 || strcasecmp(e->d_name + n - 4, ".tic") != 0) continue;
    if (count == cap) names = realloc(names, (cap *= 2) * sizeof *names);
    names[count++] = strdup(e->d_name);
  }
  closedir(d);
  qsort(names, count, sizeof *names, by_upper);

  struct stat inbound_st, fileecho_st;
  if (stat(inbound, &inbound_st) != 0 || stat(fileecho, &fileecho_st) != 0) return 1;
  const int one_fs = inbound_st.st_dev == fileecho_st.st_dev;
  static struct staged batch[kBatch];
  char dir[4096], to[4096], list[4096], entry[1024];
  for (size_t first = 0; first < count; first += kBatch) {
    const size_t m = count - first < kBatch ? count - first : kBatch;
    char* tics[kBatch];
    for (size_t b = 0; b < m; ++b) {
      struct staged* t = &batch[b];
      snprintf(t->tic_path, sizeof t->tic_path, "%s/%s", inbound, names[first + b]);
      int fd = open(t->tic_path, O_RDONLY | O_CLOEXEC);
      if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
      size_t size;
      tics[b] = read_whole(fd, &size);
      t->tic_fd = fd;
      const char *area, *file;
      size_t alen, flen;
      if (!lookup(tics[b], size, "AREA", &area, &alen) ||
          !lookup(tics[b], size, "FILE", &file, &flen)) {
        return 1;
      }
      snprintf(dir, sizeof dir, "%s/%.*s", fileecho, (int)alen, area);
      mkdir(dir, 0777);
      snprintf(t->from, sizeof t->from, "%s/%.*s", inbound, (int)flen, file);
      struct stat source;
      if (lstat(t->from, &source) != 0 || !S_ISREG(source.st_mode)) return 1;
      snprintf(t->mark, sizeof t->mark, "%s.moved", t->tic_path);
      fd = open(t->mark, O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
      if (fd < 0) return 1;
      close(fd);
    }
    if (sync_of(inbound) != 0) return 1;
    for (size_t b = 0; b < m; ++b) {
      struct staged* t = &batch[b];
      size_t size;
      const char *area, *file, *desc;
      size_t alen, flen, dlen;
      struct stat st;
      if (fstat(t->tic_fd, &st) != 0) return 1;
      size = (size_t)st.st_size;
      if (!lookup(tics[b], size, "AREA", &area, &alen) ||
          !lookup(tics[b], size, "FILE", &file, &flen) ||
          !lookup(tics[b], size, "DESC", &desc, &dlen)) {
        return 1;
      }
      snprintf(dir, sizeof dir, "%s/%.*s", fileecho, (int)alen, area);
      snprintf(to, sizeof to, "%s/%.*s", dir, (int)flen, file);
      t->across = 0;
      if (rename(t->from, to) != 0) {
        if (errno != EXDEV || move_across(t->from, to) != 0) return 1;
        t->across = 1;
      }
      snprintf(list, sizeof list, "%s/files.bbs", dir);
      int fd = open(list, O_RDWR | O_CREAT | O_CLOEXEC, 0644);
      if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) return 1;
      size_t lsize;
      char* old = read_whole(fd, &lsize);
      char name[256];
      snprintf(name, sizeof name, "%.*s", (int)flen, file);
      if (!list_extends(old, lsize, name, flen)) {
        fprintf(stderr, "floor: %s would need a rewrite\n", list);
        return 1;
      }
      int pad = flen < 12 ? (int)(14 - flen) : 2;
      int n = snprintf(entry, sizeof entry, "%s%*s%.*s\r\n", name, pad, "", (int)dlen, desc);
      if (pwrite(fd, entry, (size_t)n, (off_t)lsize) != n) return 1;
      close(fd);
      free(old);
      snprintf(t->line, sizeof t->line, "%s ---> %.*s (%.*s)\r\n", name, (int)alen, area, (int)dlen,
               desc);
      free(tics[b]);
    }
    if (sync_of(fileecho) != 0 || (!one_fs && sync_of(inbound) != 0)) return 1;
    for (size_t b = 0; b < m; ++b) {
      struct staged* t = &batch[b];
      if (t->across && unlink(t->from) != 0) return 1;
      if (unlink(t->tic_path) != 0) return 1;
      close(t->tic_fd);
    }
    if (sync_of(inbound) != 0) return 1;
    for (size_t b = 0; b < m; ++b) {
      struct staged* t = &batch[b];
      if (unlink(t->mark) != 0) return 1;
      const size_t n = strlen(t->line);
      if (write(log, t->line, n) != (ssize_t)n) return 1;
    }
  }
  const char end[] = "=== End\r\n\r\n\r\n";
  if (write(log, end, sizeof end - 1) < 0) return 1;
  close(log);
  return 0;
}
