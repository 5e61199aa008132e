#include "shell/line_source.h"

#include <fmt/format.h>

#include <array>

namespace varn::shell {

namespace {

class StreamSource final : public LineSource {
 public:
  StreamSource(std::istream& in, std::string name, std::size_t maxLine)
      : in_(in), name_(std::move(name)), maxLine_(maxLine) {}

  InputLine read(const std::string&) override {
    std::string line;
    std::array<char, 8192> buffer;
    for (;;) {
      in_.getline(buffer.data(), buffer.size());
      const std::size_t got = static_cast<std::size_t>(in_.gcount());
      // A full buffer without the line's end sets failbit: the line goes on.
      const bool partial = in_.fail() && !in_.eof() && got == buffer.size() - 1;
      line.append(buffer.data(), partial ? got : got - (got > 0 && !in_.eof() ? 1 : 0));
      if (line.size() > maxLine_) {
        return failed(fmt::format("line {} is longer than {} bytes", number_ + 1, maxLine_));
      }
      if (!partial) break;
      in_.clear();
    }
    if (in_.bad()) return failed("cannot be read");
    if (in_.fail() && line.empty()) return {InputLine::Kind::End, {}};
    ++number_;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return {InputLine::Kind::Line, std::move(line)};
  }

  std::string name() const override { return name_; }

 private:
  InputLine failed(std::string why) { return {InputLine::Kind::Failed, std::move(why)}; }

  std::istream& in_;
  std::string name_;
  std::size_t maxLine_;
  int number_ = 0;
};

class TerminalSource final : public LineSource {
 public:
  explicit TerminalSource(LineEditor& editor) : editor_(editor) {}

  InputLine read(const std::string& prompt) override { return editor_.read(prompt); }
  void remember(std::string_view entry) override { editor_.remember(entry); }
  bool interactive() const override { return true; }

 private:
  LineEditor& editor_;
};

}  // namespace

std::unique_ptr<LineSource> streamSource(std::istream& in, std::string name, std::size_t maxLine) {
  return std::make_unique<StreamSource>(in, std::move(name), maxLine);
}

std::unique_ptr<LineSource> terminalSource(LineEditor& editor) {
  return std::make_unique<TerminalSource>(editor);
}

}  // namespace varn::shell
