#include "core/engine.h"

#include <algorithm>
#include <atomic>
#include <iterator>
#include <utility>

#include "asm/asmengine.h"
#include "expr/evaluator.h"
#include "protocol/connection.h"
#include "protocol/execcmds.h"
#include "protocol/framecodec.h"
#include "services/engineservices.h"
#include "symbols/mcurecord.h"
#include "symbols/symboltable.h"
#include "target/debugdata.h"
#include "core/errorcell.h"
#include "target/eventunit.h"
#include "target/targetstate.h"

namespace korvo::engine {

Engine::Engine()
    : m_codec(std::make_unique<protocol::FrameCodec>()),
      m_connection(std::make_unique<protocol::Connection>()),
      m_mcu(std::make_unique<McuRecordStore>()),
      m_target(std::make_unique<TargetState>(*m_codec)),
      m_events(std::make_unique<EventUnit>()),
      m_trace(newTraceUnit()),
      m_debugData(std::make_unique<DebugData>()),
      m_symbols(std::make_unique<symbols::SymbolTable>()),
      m_evaluator(std::make_unique<expr::Evaluator>()),
      m_assembler(std::make_unique<AsmEngine>()),
      m_services(std::make_unique<EngineServices>()) {}

Engine::~Engine() = default;

namespace {

// The engine the process started with, made on first use. Never freed (see the header); a
// pointer to it from static storage keeps the leak checker content.
Engine* g_replacement = nullptr;

// Writes what the open files hold when the process ends, as the file table's destructor
// did when the engine was an ordinary static object.
struct FlushAtExit {
    ~FlushAtExit() {
        try {
            currentEngine().services().files().flushAll();
        } catch (...) {
        }
    }
};

Engine& firstEngine() {
    static Engine* const engine = new Engine;
    static FlushAtExit flush;
    return *engine;
}

}  // namespace

Engine& currentEngine() {
    return g_replacement != nullptr ? *g_replacement : firstEngine();
}

void freshEngineForTests() {
    firstEngine();
    Engine* next = new Engine;
    delete std::exchange(g_replacement, next);

    auto info = infoBlock();
    std::fill(info.begin(), info.end(), 0);
    auto conf = confBlock();
    std::fill(conf.begin(), conf.end(), 0);
    for (RegisterRecord& r : Register) r.value = 0;
    xdb_err = 0;
    std::fill(std::begin(xdb_err_info), std::end(xdb_err_info), XdbErrInfo{});
    protocol::takeStopReport();
}

}  // namespace korvo::engine
