// The choice of processor engine: the one place that knows both.
#include "sim/interpreter/interpreter.h"
#include "sim/mips/unicorn_cpu.h"
#include "sim/runtime/runtime.h"

namespace sim::mips {

std::unique_ptr<Cpu> MakeCpu(sim::MipsEngine engine) {
  if (engine == sim::MipsEngine::Unicorn) return std::make_unique<UnicornCpu>();
  return std::make_unique<Interpreter>();
}

}  // namespace sim::mips
