/*
 * Drives the start-up steps that follow the connection through the DebuggerShell interface, with
 * the OTHER, INIT and Resume settings deciding which steps run. The resume flag is cleared again
 * on every return path after it is set.
 */
#include "shell/debuggeropening.h"

#include <korvo/platform/settings.h>

#include <vector>

#include "windows/model/windowregistry.h"

namespace korvo::shell {

bool openDebugger(DebuggerShell& shell, const std::string& commandLineScript) {
    const platform::ProfileFile settings = platform::settings();
    // Resume defaults to on; any value other than 1 turns it off.
    const bool resume = settings.getInt("OTHER", "Resume", 1) == 1;
    shell.setResume(resume);
    if (!shell.createMainWindow(resume)) {
        shell.setResume(false);
        return false;
    }
    shell.showMainWindow();
    shell.openWindow(windows::kProgramWindow);

    const std::string script = !commandLineScript.empty()
                                   ? commandLineScript
                                   : settings.getString("INIT", "ScriptFile", "");
    if (!script.empty()) {
        shell.openWindow(windows::kScriptWindow);
        shell.runStartupScript(script);
        // A quit from the script skips the saved windows and AutoLoad, yet still returns true.
        if (shell.quitRequested()) {
            shell.setResume(false);
            return true;
        }
    }
    if (resume) {
        const std::vector<int32_t> kinds =
            windows::parseWindowIds(settings.getString("Resume", "WindowID", ""));
        for (auto it = kinds.rbegin(); it != kinds.rend(); ++it) shell.openWindow(*it);
        shell.finishResume();
    }
    shell.setResume(false);
    if (settings.getInt("OTHER", "AutoLoad", 0) == 1) shell.autoLoad();
    return true;
}

}  // namespace korvo::shell
