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

#include "shell/interrupts.h"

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

  static const char* promptOf(EditLine* editor) {
    void* data = nullptr;
    el_get(editor, EL_CLIENTDATA, &data);
    return static_cast<Impl*>(data)->prompt.c_str();
  }
};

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
  // The terminal goes back to its normal mode on Ctrl-Z, on a signal that ends the shell, and
  // on Ctrl-C, which then still ends the read.
  el_set(impl_->editor, EL_SIGNAL, 1);
  el_source(impl_->editor, nullptr);  // the user's ~/.editrc
}

LineEditor::~LineEditor() {
  el_end(impl_->editor);
  history_end(impl_->history);
}

InputLine LineEditor::read(std::string_view prompt) {
  impl_->prompt = std::string(prompt);
  int count = 0;
  const char* line = nullptr;
  {
    const InterruptibleRead interruptible;
    line = el_gets(impl_->editor, &count);
  }
  if (line == nullptr || count <= 0) {
    if (count < 0 && errno == EINTR) return {InputLine::Kind::Interrupted, {}};
    return {InputLine::Kind::End, {}};
  }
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
