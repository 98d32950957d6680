#include "run_options.h"

#include <memory>

#include "gdb_server.h"
#include "image_report.h"
#include "outputs.h"
#include "pty.h"
#include "terminal.h"
#include "web_dashboard.h"

namespace runner {

int run_with_options(const Options& o, const std::vector<RunObserver*>& extra) {
  Run run(o);
  std::vector<std::unique_ptr<RunObserver>> observers;
  const auto add = [&](std::unique_ptr<RunObserver> observer) {
    run.attach(*observer);
    observers.push_back(std::move(observer));
  };
  if (o.interactive) add(std::make_unique<InteractiveTerminal>());
  if (o.pty) add(std::make_unique<PtyUart>());
  // After the pseudo-terminal: it takes the telemetry frames out of what UART0 sends there.
  if (o.web_port) add(std::make_unique<WebDashboard>(*o.web_port));
  add(std::make_unique<PanelOutput>());
  add(std::make_unique<SummaryReport>());
  if (!o.trace.empty()) add(std::make_unique<TraceOutput>(o.trace));
  if (!o.vcd.empty()) add(std::make_unique<VcdOutput>(o.vcd, o.vcd_pins));
  if (o.world.on) add(std::make_unique<WorldReport>(o.world));
  if (o.image_report) add(std::make_unique<ImageReport>());
  if (!o.image.empty() && !o.image_report) add(std::make_unique<StackReport>());
  for (RunObserver* observer : extra) run.attach(*observer);
  if (o.gdb_port) add(std::make_unique<GdbServer>(*o.gdb_port));
  return run.run();
}

}  // namespace runner
