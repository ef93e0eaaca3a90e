// The File menu's exports driven offscreen against a private q90ice with the demo program:
// Export Coverage as lcov and as Cobertura, Export Trace as VCD and as CSV, an unwritable file
// in the error box, and Cancel during the trace export leaving no file.
#include <gtest/gtest.h>
#include <korvoeng/korvoeng.h>

#include <QAction>
#include <QProgressDialog>
#include <QPushButton>
#include <QTimer>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "dialogs/exportdialog.h"
#include "guidriver.h"
#include "guifixture.h"
#include "shell/gui/guihost.h"
#include "shell/gui/mainframe.h"

namespace {

namespace fs = std::filesystem;
using korvo::test::ModalAnswers;

class ExportMenuTest : public korvo::test::GuiTest {
protected:
    std::string file(const std::string& name) const {
        return (fs::path(korvo::test::iniPath()).parent_path() / name).string();
    }
    static std::string firstLine(const std::string& path) {
        std::ifstream in(path);
        std::string line;
        std::getline(in, line);
        return line;
    }
    bool enabled(int32_t id) {
        m_frame->updateCommands();
        return m_frame->action(id)->isEnabled();
    }
    void TearDown() override {
        korvo::dialogs::setExportChooserForTests({});
        GuiTest::TearDown();
    }
    // Exports through the menu item, its save dialog answered with path and file type; the
    // titles of the dialogs that showed.
    std::vector<std::string> exportAs(int32_t id, const std::string& path, int type = 0,
                                      ModalAnswers::Answer more = {}) {
        korvo::dialogs::setExportChooserForTests([path, type](korvo::dialogs::ExportKind) {
            return std::optional<korvo::dialogs::ExportChoice>({path, type});
        });
        ModalAnswers answers;
        if (more) answers.add(more);
        EXPECT_TRUE(enabled(id));
        m_frame->action(id)->trigger();
        return answers.seen();
    }
};

TEST_F(ExportMenuTest, CoverageIsWrittenAsLcovOrCoberturaAndAnUnwritableFileShowsTheError) {
    ASSERT_TRUE(enabled(korvo::gui::kCmdExportCoverage));
    runToMainLoop();

    const std::string lcov = file("demo.info");
    EXPECT_EQ(exportAs(korvo::gui::kCmdExportCoverage, lcov), std::vector<std::string>{});
    EXPECT_EQ(firstLine(lcov), "TN:");
    std::ifstream in(lcov);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_NE(text.find("DA:"), std::string::npos);
    EXPECT_NE(text.find(",1\n"), std::string::npos) << "the run hit lines";

    // No extension: the chosen type's, and with it the format.
    exportAs(korvo::gui::kCmdExportCoverage, file("report"), 1);
    EXPECT_EQ(firstLine(file("report.xml")), "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");

    const std::string unwritable = file("missing/demo.info");
    EXPECT_EQ(exportAs(korvo::gui::kCmdExportCoverage, unwritable, 0, ModalAnswers::ok),
              (std::vector<std::string>{"Error"}));
    EXPECT_FALSE(fs::exists(unwritable));
}

TEST_F(ExportMenuTest, TraceIsWrittenAsVcdOrCsvAndCancelLeavesNoFile) {
    EXPECT_FALSE(enabled(korvo::gui::kCmdExportTrace)) << "nothing recorded yet";
    runToMainLoop();
    ASSERT_TRUE(enabled(korvo::gui::kCmdExportTrace));

    const std::string vcd = file("demo.vcd");
    EXPECT_EQ(exportAs(korvo::gui::kCmdExportTrace, vcd), std::vector<std::string>{});
    EXPECT_EQ(firstLine(vcd), "$version korvo trace export $end");
    exportAs(korvo::gui::kCmdExportTrace, file("demo.CSV"));
    EXPECT_EQ(firstLine(file("demo.CSV")).substr(0, 11), "TCNT,LABEL,");

    // Cancel in the progress box as soon as it shows: the error box says so, no file.
    QTimer cancel;
    cancel.setInterval(0);
    QObject::connect(&cancel, &QTimer::timeout, [this] {
        if (QProgressDialog* progress = m_app->host().progressDialog())
            progress->findChild<QPushButton*>()->click();
    });
    cancel.start();
    const std::string cancelled = file("cancelled.vcd");
    EXPECT_EQ(exportAs(korvo::gui::kCmdExportTrace, cancelled, 0, ModalAnswers::ok),
              (std::vector<std::string>{"Error"}));
    cancel.stop();
    EXPECT_FALSE(fs::exists(cancelled));
}

}  // namespace
