#pragma once
// The download file dialogs ("Download", "Download (Memory Image)", "Download (Symbol)"):
// shown again until a file with an accepted extension is chosen or the dialog is
// cancelled.

#include <optional>
#include <string>

#include "dialogs/model/transfer.h"

class QWidget;

namespace korvo::dialogs {

struct DownloadChoice {
    std::string path;
    int32_t mode = 0;
};

std::optional<DownloadChoice> chooseDownload(QWidget* parent, DownloadKind kind);

}  // namespace korvo::dialogs
