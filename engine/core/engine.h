// The engine object: it owns every unit of the engine's state (frame codec, connection,
// target state, event unit, trace unit, debug data, symbol table, MCU record, evaluator,
// assembler engine, services). The exported C functions reach it through currentEngine(),
// usually by way of the units' own accessors (codec(), targetState(), ...), which forward
// here.
//
// The current engine is made on first use and never destroyed: an export called while the
// process ends (from an exit handler or a static destructor) still finds it whole. Files the
// program left open are flushed when the process ends, as before.
#pragma once

#include <memory>
#include <string>

#include "protocol/linkport.h"  // KORVO_ENGINE_INTERNAL

namespace korvo::symbols {
class SymbolTable;
}

namespace korvo::engine {

namespace protocol {
class FrameCodec;
class Connection;
}  // namespace protocol
namespace expr {
class Evaluator;
}  // namespace expr

class TargetState;
class EventUnit;
class TraceUnit;
class DebugData;
class McuRecordStore;
class AsmEngine;
class EngineServices;

class KORVO_ENGINE_INTERNAL Engine {
public:
    Engine();
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    protocol::FrameCodec& codec() { return *m_codec; }
    protocol::Connection& connection() { return *m_connection; }
    TargetState& target() { return *m_target; }
    EventUnit& events() { return *m_events; }
    TraceUnit& trace() { return *m_trace; }
    DebugData& debugData() { return *m_debugData; }
    symbols::SymbolTable& symbols() { return *m_symbols; }
    McuRecordStore& mcu() { return *m_mcu; }
    expr::Evaluator& evaluator() { return *m_evaluator; }
    AsmEngine& assembler() { return *m_assembler; }
    EngineServices& services() { return *m_services; }
    // The text IN1_Get_Version_Info answers, valid until its next call.
    std::string& versionInfo() { return m_versionInfo; }

private:
    // The trace unit's type is private to its source file, which makes and frees it.
    struct TraceUnitDelete {
        void operator()(TraceUnit* unit) const noexcept;
    };

    // Declared in the order of construction: the codec first, since the target state
    // installs its reset hook on it.
    std::unique_ptr<protocol::FrameCodec> m_codec;
    std::unique_ptr<protocol::Connection> m_connection;
    std::unique_ptr<McuRecordStore> m_mcu;
    std::unique_ptr<TargetState> m_target;
    std::unique_ptr<EventUnit> m_events;
    std::unique_ptr<TraceUnit, TraceUnitDelete> m_trace;
    std::unique_ptr<DebugData> m_debugData;
    std::unique_ptr<symbols::SymbolTable> m_symbols;
    std::unique_ptr<expr::Evaluator> m_evaluator;
    std::unique_ptr<AsmEngine> m_assembler;
    std::unique_ptr<EngineServices> m_services;
    std::string m_versionInfo;
};

// The engine the exports work on.
KORVO_ENGINE_INTERNAL Engine& currentEngine();

// Made and freed by the trace unit's source file.
KORVO_ENGINE_INTERNAL TraceUnit* newTraceUnit();

// For tests: replaces the current engine with a new one and clears the exported status blocks
// (Info, Conf, the register values, xdb_err and its records): the engine as a process starts
// with it. Nothing may hold a reference into the old engine.
KORVO_ENGINE_INTERNAL void freshEngineForTests();

}  // namespace korvo::engine
