/*
 * Writes the statistics to a file at a set period and once more at exit. The background thread
 * waits in run and calls flush, which appends the text of statCycleText to the file; shutdown
 * stops that thread before the last flush. waitMu_ guards the waiting and the stop flag, mu_ the
 * file, and run lets go of the first while it flushes.
 */
#include "driver/observe/stat/stat_flusher.h"

#include <chrono>
#include <cstdlib>
#include <vector>

#include "driver/config/process_settings.h"
#include "driver/observe/stat/stat_reader.h"
#include "driver/observe/stat/stat_table.h"

namespace varn::driver::observe {
namespace {

void appendReport(std::vector<std::string>& list, const std::vector<StatRow>& rows,
                  std::span<const std::string_view> columns) {
  for (std::string& chunk : renderTable(rows, columns)) list.push_back(std::move(chunk));
}

}  // namespace

std::string statCycleText() {
  // One copy of the settings serves the whole cycle, so a heading and its row count agree even if
  // the settings change meanwhile.
  const ObservabilitySettings settings = observabilitySettings();
  const StatStore& store = StatStore::instance();
  std::vector<std::string> list;
  list.reserve(32);
  list.push_back(timeText());
  if (settings.statEnable) {
    list.push_back("#connection stat");
    appendReport(list, connectionReport(store, settings.statFlushFreq), kConnectionColumns);
    list.push_back("#top " + std::to_string(settings.statHighFreqSqlCount) + " high freq sql stat");
    appendReport(list,
                 highFreqSqlReport(store, settings.statHighFreqSqlCount, settings.statFlushFreq),
                 kSqlColumns);
    list.push_back("#top " + std::to_string(settings.statSlowSqlCount) + " slow sql stat");
    appendReport(list, slowSqlReport(store, settings.statSlowSqlCount, settings.statFlushFreq),
                 kSqlColumns);
  }
  list.push_back("\n");
  list.push_back("\n");
  std::string text;
  for (const std::string& entry : list) {
    text += entry;
    text += '\n';
  }
  return text;
}

StatFlusher& StatFlusher::instance() {
  // Never destroyed, as the store it reads; the exit handler writes the last cycle.
  static StatFlusher* const flusher = [] {
    // The store is made first, so it exists before the thread started by the next line can read
    // it.
    StatStore::instance();
    auto* made = new StatFlusher;
    std::atexit([] { instance().shutdown(); });
    return made;
  }();
  return *flusher;
}

// The thread may enter run at once, so the members it uses must be declared before thread_.
StatFlusher::StatFlusher() : thread_([this](std::stop_token stop) { run(std::move(stop)); }) {}

StatFlusher::~StatFlusher() {
  shutdown();
}

void StatFlusher::flush() {
  std::lock_guard lock(mu_);
  if (StatStore::instance().empty()) return;
  file_.append(statCycleText());
  (void)file_.flush(observabilitySettings().statDir);
}

void StatFlusher::shutdown() {
  {
    std::lock_guard lock(waitMu_);
    if (stopped_) return;
    stopped_ = true;
  }
  // waitMu_ is released by now: run has to take it again to leave its wait, and join would
  // otherwise never return.
  thread_.request_stop();
  if (thread_.joinable()) thread_.join();
  flush();
}

void StatFlusher::run(std::stop_token stop) {
  std::unique_lock lock(waitMu_);
  while (!stop.stop_requested()) {
    const auto period = std::chrono::seconds(observabilitySettings().statFlushFreq);
    // The predicate never holds, so only the end of the period or a stop request ends the wait. On
    // a stop, run leaves without flushing, since shutdown writes the last cycle after the join.
    if (wake_.wait_for(lock, stop, period, [] { return false; }) || stop.stop_requested()) return;
    lock.unlock();
    flush();
    lock.lock();
  }
}

}  // namespace varn::driver::observe
