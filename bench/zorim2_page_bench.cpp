// What zorim2's pages cost when built in this process over the simulated lab
// (no TLS, no socket): the summary page of all controllers and the unit page
// of the family-6 controller, with the number of driver requests each makes.
#include <benchmark/benchmark.h>

#include <fstream>
#include <memory>
#include <string>

#include "dispatch/page_controller.h"
#include "messages/api_messages.h"
#include "os/linux_os_layer.h"
#include "pages/html_page.h"
#include "scenario_copy.h"
#include "settings.h"
#include "sim_kernel.h"

namespace {

class LabDaemon {
public:
  LabDaemon() : copy_(KVSIM_LAB_SCENARIO), kernel_(copy_.path(), 4242) {
    kv::LinuxOsLayer::reset(kernel_);
    std::ofstream(copy_.directory() + "/zorim2.conf") << "CommandLog 0\nRefresh 5\n";
    settings_ = std::make_unique<Settings>(copy_.directory() + "/zorim2.conf");
    settings_->load();
    controller_ = std::make_unique<PageController>(settings_.get(), &catalogue_);
  }

  using Handler = int (PageController::*)(HtmlPage&, const char*);
  std::size_t serve(Handler handler, const char* url) {
    HtmlPage page(settings_.get(), &catalogue_);
    page.setLevel(1);
    if ((controller_.get()->*handler)(page, url) != 0) throw std::runtime_error(std::string("no page for ") + url);
    return static_cast<std::size_t>(page.getBodyLength());
  }

  // The requests that reached the lab's controllers so far.
  std::uint64_t requests() const {
    std::uint64_t total = 0;
    const kvsim::Json state = kernel_.state();
    for (const kvsim::Json& c : state["controllers"]) total += c.value("requestCount", std::uint64_t{0});
    return total;
  }

private:
  kvsim::ScenarioCopy copy_;
  kvsim::SimKernel kernel_;
  kv::ApiMessages catalogue_;
  std::unique_ptr<Settings> settings_;
  std::unique_ptr<PageController> controller_;
};

LabDaemon& daemon() {
  static LabDaemon lab;
  return lab;
}

void page(benchmark::State& state, LabDaemon::Handler handler, const char* url) {
  LabDaemon& lab = daemon();
  lab.serve(handler, url);  // the first page may find what later ones reuse
  const std::uint64_t before = lab.requests();
  std::size_t pages = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(lab.serve(handler, url));
    ++pages;
  }
  state.counters["requests"] = static_cast<double>(lab.requests() - before) / static_cast<double>(pages);
}

void SummaryPage(benchmark::State& state) { page(state, &PageController::handlePage0, "/page0.html"); }
void UnitPage(benchmark::State& state) { page(state, &PageController::handlePage1_1, "/page1_1.html?c=3"); }

BENCHMARK(SummaryPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);
BENCHMARK(UnitPage)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
