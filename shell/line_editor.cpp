#include "shell/line_editor.h"

#include <fcntl.h>
#include <histedit.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace varn::shell {

namespace {

constexpr int kHistorySize = 1000;

Error systemError(const std::string& what, int code) {
  return Error::of(ErrorKind::Other, what + ": " + std::strerror(code));
}

}  // namespace

struct LineEditor::Impl {
  EditLine* editor = nullptr;
  History* history = nullptr;
  std::filesystem::path historyFile;
  std::string prompt;
  bool interrupted = false;
  Complete complete;

  static Impl& of(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return *static_cast<Impl*>(data);
  }
  static const char* promptOf(EditLine* editor) { return of(editor).prompt.c_str(); }
  // Ends the read as end of input does; read() tells the two apart by the flag.
  static unsigned char dropLine(EditLine* editor, int) {
    of(editor).interrupted = true;
    return CC_EOF;
  }
  static unsigned char completeWord(EditLine* editor, int) {
    Impl& impl = of(editor);
    if (!impl.complete) return CC_ERROR;
    const LineInfo* line = el_line(editor);
    const std::string_view before(line->buffer,
                                  static_cast<std::size_t>(line->cursor - line->buffer));
    const std::size_t cut = before.find_last_of(" \t(,;=");
    const std::size_t start = cut == std::string_view::npos ? 0 : cut + 1;
    const std::string_view word = before.substr(start);
    const std::vector<std::string> found = impl.complete(before.substr(0, start), word);
    if (found.empty()) return CC_ERROR;
    std::string shared = found.front();
    for (const std::string& f : found) {
      std::size_t n = 0;
      while (n < shared.size() && n < f.size() && shared[n] == f[n]) ++n;
      shared.resize(n);
    }
    if (found.size() == 1 && !shared.ends_with('/')) shared += ' ';
    if (shared.size() > word.size() && shared.starts_with(word)) {
      el_insertstr(editor, shared.substr(word.size()).c_str());
      return CC_REFRESH;
    }
    if (shared.size() > word.size() || found.size() == 1) {
      // A keyword typed in another case: the word is put in as the candidate spells it.
      el_deletestr(editor, static_cast<int>(word.size()));
      el_insertstr(editor, shared.c_str());
      return CC_REFRESH;
    }
    std::string listing = "\n";
    for (const std::string& f : found) listing += f + "  ";
    listing += "\n";
    std::fwrite(listing.data(), 1, listing.size(), stdout);
    std::fflush(stdout);
    return CC_REDISPLAY;
  }
};

void LineEditor::setCompleter(Complete complete) {
  impl_->complete = std::move(complete);
}

LineEditor::LineEditor(const char* program, std::filesystem::path historyFile)
    : impl_(std::make_unique<Impl>()) {
  impl_->historyFile = std::move(historyFile);
  impl_->history = history_init();
  HistEvent event;
  history(impl_->history, &event, H_SETSIZE, kHistorySize);
  history(impl_->history, &event, H_SETUNIQUE, 1);
  if (!impl_->historyFile.empty()) {
    history(impl_->history, &event, H_LOAD, impl_->historyFile.c_str());
  }
  impl_->editor = el_init(program, stdin, stdout, stderr);
  el_set(impl_->editor, EL_CLIENTDATA, impl_.get());
  el_set(impl_->editor, EL_PROMPT, &Impl::promptOf);
  el_set(impl_->editor, EL_EDITOR, "emacs");
  el_set(impl_->editor, EL_HIST, history, impl_->history);
  // The terminal goes back to its normal mode on Ctrl-Z and on a signal that ends the shell.
  el_set(impl_->editor, EL_SIGNAL, 1);
  // At the prompt Ctrl-C is a key, not a signal: a signal has to reach the reading thread and
  // break into its read, and the editor retries a read broken once, so a Ctrl-C could be lost.
  // Only the interrupt character is taken off while editing (Ctrl-Z still suspends); while a
  // statement runs the terminal is in its normal mode and Ctrl-C is a signal again.
  const char* interruptCharacterOff[] = {"setty", "-d", "-intr", nullptr};
  el_parse(impl_->editor, 3, interruptCharacterOff);
  // The wide form keeps the names as given; the narrow one copies them and never frees the copies.
  el_wset(impl_->editor, EL_ADDFN, L"varnsql-drop-line", L"drop the line being typed",
          &Impl::dropLine);
  el_set(impl_->editor, EL_BIND, "^C", "varnsql-drop-line", nullptr);
  el_wset(impl_->editor, EL_ADDFN, L"varnsql-complete", L"complete the word", &Impl::completeWord);
  el_set(impl_->editor, EL_BIND, "^I", "varnsql-complete", nullptr);
  el_source(impl_->editor, nullptr);  // the user's ~/.editrc
}

LineEditor::~LineEditor() {
  el_end(impl_->editor);
  history_end(impl_->history);
}

InputLine LineEditor::read(std::string_view prompt) {
  impl_->prompt = std::string(prompt);
  impl_->interrupted = false;
  // The editor prints the prompt before it takes the terminal out of its normal mode; a key typed
  // in between is read by the normal mode (Ctrl-D becomes a NUL, Ctrl-C a signal). Taking the
  // terminal first means every key typed after the prompt shows is the editor's.
  el_set(impl_->editor, EL_PREP_TERM, 1);
  int count = 0;
  const char* line = el_gets(impl_->editor, &count);
  if (impl_->interrupted) return {InputLine::Kind::Interrupted, {}};
  if (line == nullptr || count <= 0) return {InputLine::Kind::End, {}};
  std::string text(line, static_cast<std::size_t>(count));
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return {InputLine::Kind::Line, std::move(text)};
}

void LineEditor::remember(std::string_view entry) {
  HistEvent event;
  history(impl_->history, &event, H_ENTER, std::string(entry).c_str());
}

Status LineEditor::save() const {
  if (impl_->historyFile.empty()) return okStatus();
  const std::string path = impl_->historyFile.string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
  if (fd < 0) return systemError(path, errno);
  // A file made by an older version, or by hand, may let others read what was typed.
  if (::fchmod(fd, 0600) != 0) {
    const int code = errno;
    ::close(fd);
    return systemError(path, code);
  }
  std::FILE* file = ::fdopen(fd, "w");
  if (file == nullptr) {
    const int code = errno;
    ::close(fd);
    return systemError(path, code);
  }
  HistEvent event;
  const int saved = history(impl_->history, &event, H_SAVE_FP, file);
  const bool closed = std::fclose(file) == 0;
  if (saved < 0 || !closed) return Error::of(ErrorKind::Other, path + ": cannot write the history");
  return okStatus();
}

std::optional<std::filesystem::path> defaultHistoryFile() {
  const char* home = std::getenv("HOME");
  if (home == nullptr || *home == '\0') {
    const passwd* entry = ::getpwuid(::getuid());
    home = entry != nullptr ? entry->pw_dir : nullptr;
  }
  if (home == nullptr || *home == '\0') return std::nullopt;
  return std::filesystem::path(home) / ".varnsql_history";
}

}  // namespace varn::shell
