#pragma once
// The "Path" dialog: the directories of the source search path. OK joins them with ";",
// writes "INIT"/"PATH" and hands the path to the engine.

#include <QDialog>

#include <string>
#include <vector>

class QListWidget;

namespace korvo::dialogs {

std::vector<std::string> splitSearchPath(const std::string& path);
std::string joinSearchPath(const std::vector<std::string>& directories);

class PathDialog : public QDialog {
    Q_OBJECT
public:
    explicit PathDialog(QWidget* parent);
    QListWidget* list() const { return m_list; }
    void accept() override;

private:
    QListWidget* m_list;
};

}  // namespace korvo::dialogs
