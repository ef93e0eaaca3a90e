// The code windows against q90ice's server in-process with a 2K-word program in four source
// files (written and assembled with q90asm, as the code view's tests do):
//  - one screen of rows (40) computed by the model at the start and at the end of the
//    program, in disassembly and in source mode (goal: the end costs at most 1.2x the start);
//  - the same screen painted by the widget, against the model's rows and against the same cell
//    texts drawn by a bare widget with one drawText each (goal: the widget adds little to the
//    text it is given, at most 2x);
//  - opening a 65000-line source file (goal: at most 2x a plain buffered read of it).
#include <benchmark/benchmark.h>
#include <korvo/platform/host.h>
#include <korvo/platform/scriptedhost.h>

#include <QApplication>
#include <QPainter>
#include <QWidget>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "codefixture.h"
#include "command/outputsink.h"
#include "command/session.h"
#include "windows/codewindow.h"
#include "windows/model/windowregistry.h"
#include "windows/workbench.h"

namespace {

namespace fs = std::filesystem;
using korvo::windows::CodeMode;
using korvo::windows::CodeView;

constexpr int kRows = 40;

class NullSink : public korvo::command::OutputSink {
public:
    void write(std::string_view) override {}
};

// The emulator, the loaded program and a Qt application, made once for the whole run.
struct Environment {
    korvo::test::IceServerThread ice{"BENCHCV1"};
    korvo::platform::ScriptedHost host;
    std::unique_ptr<korvo::platform::ScopedHost> scoped;
    korvo::command::Document document;
    NullSink sink;
    std::unique_ptr<korvo::command::CommandSession> session;
    std::unique_ptr<korvo::windows::Workbench> bench;
    // Never destroyed: Qt creates some of its own statics lazily while painting, and those are
    // gone before this object's destructor would run at exit.
    QApplication* app = nullptr;
    fs::path directory;
    bool ok = false;

    Environment() {
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        static int argc = 1;
        static char name[] = "bench_codeview";
        static char* argv[] = {name, nullptr};
        app = new QApplication(argc, argv);
        scoped = std::make_unique<korvo::platform::ScopedHost>(host);
        setenv("KORVO_DATA_DIR", KORVO_DATA_DIR, 1);
        setenv("Q90DAT", KORVO_DATA_DIR, 1);
        if (!ice.start(std::string(KORVO_DATA_DIR) + "/Q90A20.DAT")) return;
        if (IN1_Init(298, "BENCHCV1", 1) != 1) return;
        char mcu[80] = "Q90A20";
        char info[80] = "";
        if (LOAD_Dat(mcu, info) != 1) return;
        IN2_SetDbgFileName((std::string(KORVO_DATA_DIR) + "/q90.dbg").c_str(), "Q90A20");
        if (IN2_SetMcuDbgDat() != 1) return;
        LOAD_Init();
        EXP_Init();
        document.EnableBroadcast();
        directory = fs::path(korvo::test::sandboxDirectory()) / "bench-big";
        fs::create_directories(directory);
        korvo::test::writeBigProgram(directory);
        if (!korvo::test::assemble(directory, {"--mcu", std::string(KORVO_DATA_DIR) + "/Q90A20.DAT",
                                               "-o", "big.hex", "big0.asm", "big1.asm",
                                               "big2.asm", "big3.asm"}))
            return;
        int32_t warning = 0;
        if (document.LoadFile((directory / "big.hex").c_str(), 4, &warning) != 1) return;
        session = std::make_unique<korvo::command::CommandSession>(document, &sink);
        bench = std::make_unique<korvo::windows::Workbench>(
            korvo::windows::Workbench{document, *session});
        std::ofstream out(directory / "long.asm");
        for (int i = 0; i < 65000; ++i) out << "\tLA\t5\t\t; line " << i << " of a long file\n";
        ok = true;
    }
};

Environment& environment() {
    static Environment env;
    return env;
}

// A view at the start (0) or the end (1) of the program in the given mode.
void place(CodeView& view, CodeMode mode, bool end) {
    view.setRowCount(kRows);
    if (mode == CodeMode::Source) {
        view.showFile(end ? "big3.asm" : "big0.asm", end ? 513 - kRows : 0);
    } else {
        view.goToAddress(0);
        view.disasmMode();
        view.goToAddress(end ? 0x800 - kRows : 0);
    }
}

void BM_ModelRows(benchmark::State& state) {
    Environment& env = environment();
    if (!env.ok) return state.SkipWithError("no emulator or program");
    const CodeMode mode = state.range(0) == 0 ? CodeMode::Source : CodeMode::Disasm;
    CodeView view(env.document, true);
    place(view, mode, state.range(1) == 1);
    for (auto _ : state) benchmark::DoNotOptimize(view.rows());
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_ModelRows)
    ->ArgNames({"disasm", "end"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// The window shown at the benchmark's size with the screen its arguments name (mode, end).
void showScreen(korvo::windows::CodeWindow& window, const benchmark::State& state) {
    window.resize(900, 200);
    window.show();
    QApplication::processEvents();
    place(window.view(), state.range(0) == 0 ? CodeMode::Source : CodeMode::Disasm,
          state.range(1) == 1);
    window.view().setRowCount(kRows);
}

void BM_WidgetPaint(benchmark::State& state) {
    Environment& env = environment();
    if (!env.ok) return state.SkipWithError("no emulator or program");
    korvo::windows::CodeWindow window(*env.bench,
                                      *korvo::windows::findKind(korvo::windows::kSourceWindow));
    showScreen(window, state);
    // As many rows as the model benchmark computes.
    window.pane()->viewport()->resize(880, (kRows + 1) * window.pane()->rowHeight());
    window.view().setRowCount(kRows);
    for (auto _ : state) window.pane()->viewport()->repaint();
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_WidgetPaint)
    ->ArgNames({"disasm", "end"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

// The cells' texts of the same screen drawn by a plain widget: one drawText per cell at the
// window's column spans, nothing else. The code window paints these plus its button-face
// columns, colours and header.
class BareTextWidget : public QWidget {
public:
    BareTextWidget(std::vector<std::vector<std::pair<QRect, QString>>> cells, int ascent)
        : m_cells(std::move(cells)), m_ascent(ascent) {}

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(rect(), palette().base());
        painter.setPen(palette().color(QPalette::Text));
        for (const auto& row : m_cells)
            for (const auto& [cell, text] : row) {
                painter.setClipRect(cell);
                painter.drawText(cell.left() + 2, cell.top() + m_ascent, text);
            }
    }

private:
    std::vector<std::vector<std::pair<QRect, QString>>> m_cells;
    int m_ascent;
};

void BM_BareTextPaint(benchmark::State& state) {
    Environment& env = environment();
    if (!env.ok) return state.SkipWithError("no emulator or program");
    korvo::windows::CodeWindow window(*env.bench,
                                      *korvo::windows::findKind(korvo::windows::kSourceWindow));
    showScreen(window, state);
    const int height = window.pane()->rowHeight();
    std::vector<std::vector<std::pair<QRect, QString>>> cells;
    const auto spans = window.view().columns(window.pane()->charWidth(), 880);
    const auto rows = window.view().rows();
    for (std::size_t i = 0; i < rows.size(); ++i) {
        std::vector<std::pair<QRect, QString>> line;
        for (const auto& span : spans) {
            using korvo::windows::CodeColumn;
            const auto& row = rows[i];
            const std::string& value = span.column == CodeColumn::Line      ? row.lineText
                                       : span.column == CodeColumn::Address ? row.addressText
                                       : span.column == CodeColumn::Break   ? row.breakText
                                       : span.column == CodeColumn::Object  ? row.object
                                       : span.column == CodeColumn::Label   ? row.label
                                                                            : row.text;
            line.emplace_back(QRect(span.left, static_cast<int>(i + 1) * height,
                                    span.right - span.left, height),
                              QString::fromStdString(value));
        }
        cells.push_back(std::move(line));
    }
    BareTextWidget bare(std::move(cells), QFontMetrics(window.pane()->font()).ascent());
    bare.setFont(window.pane()->font());
    bare.resize(880, (kRows + 1) * height);
    bare.show();
    QApplication::processEvents();
    for (auto _ : state) bare.repaint();
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_BareTextPaint)
    ->ArgNames({"disasm", "end"})
    ->Args({0, 0})
    ->Args({0, 1})
    ->Args({1, 0})
    ->Args({1, 1})
    ->Unit(benchmark::kMicrosecond);

void BM_OpenLongSource(benchmark::State& state) {
    Environment& env = environment();
    if (!env.ok) return state.SkipWithError("no emulator or program");
    const std::string path = (env.directory / "long.asm").string();
    for (auto _ : state) {
        CodeView view(env.document, true);
        view.setRowCount(kRows);
        if (!view.showFile(path, 0)) return state.SkipWithError("not shown");
        benchmark::DoNotOptimize(view.lines().size());
    }
}
BENCHMARK(BM_OpenLongSource)->Unit(benchmark::kMillisecond);

void BM_PlainBufferedRead(benchmark::State& state) {
    Environment& env = environment();
    if (!env.ok) return state.SkipWithError("no emulator or program");
    const std::string path = (env.directory / "long.asm").string();
    for (auto _ : state) {
        std::FILE* file = std::fopen(path.c_str(), "r");
        if (!file) return state.SkipWithError("cannot open");
        std::vector<std::string> lines;
        char buffer[512];
        while (std::fgets(buffer, sizeof buffer, file)) lines.emplace_back(buffer);
        std::fclose(file);
        benchmark::DoNotOptimize(lines.size());
    }
}
BENCHMARK(BM_PlainBufferedRead)->Unit(benchmark::kMillisecond);

}  // namespace
