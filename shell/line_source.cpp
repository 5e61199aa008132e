#include "shell/line_source.h"

namespace varn::shell {

namespace {

class StreamSource final : public LineSource {
 public:
  StreamSource(std::istream& in, std::string name) : in_(in), name_(std::move(name)) {}

  InputLine read(bool, bool) override {
    std::string line;
    if (!std::getline(in_, line)) return {InputLine::Kind::End, {}};
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return {InputLine::Kind::Line, std::move(line)};
  }

  std::string name() const override { return name_; }

 private:
  std::istream& in_;
  std::string name_;
};

class TerminalSource final : public LineSource {
 public:
  explicit TerminalSource(LineEditor& editor) : editor_(editor) {}

  InputLine read(bool continuation, bool inTransaction) override {
    if (continuation) return editor_.read("     -> ");
    return editor_.read(inTransaction ? "varnsql*> " : "varnsql> ");
  }
  void remember(std::string_view entry) override { editor_.remember(entry); }
  bool interactive() const override { return true; }

 private:
  LineEditor& editor_;
};

}  // namespace

std::unique_ptr<LineSource> streamSource(std::istream& in, std::string name) {
  return std::make_unique<StreamSource>(in, std::move(name));
}

std::unique_ptr<LineSource> terminalSource(LineEditor& editor) {
  return std::make_unique<TerminalSource>(editor);
}

}  // namespace varn::shell
