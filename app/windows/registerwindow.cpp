/*
 * Lays out the Register window's form, with buttons and read-only fields placed in dialog units.
 * Rows for the MCU registers that RegisterView lists follow below it. Update codes reach onUpdate,
 * which asks RegisterView whether to refresh and with which flag. refresh lets the view read
 * again, and showFields then copies its texts and marks changed values red. A press toggles carry
 * directly or opens a FieldDialog whose entry RegisterView checks before applying it. The window
 * is a document view from its constructor to its destructor.
 */
#include "windows/registerwindow.h"

#include <korvoeng/korvoeng.h>

#include <QAction>
#include <QFontDatabase>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>

#include "dialogs/fielddialog.h"

namespace korvo::windows {

namespace {

// The form in dialog units (x, y, width, height), 88 x 96.
struct Place {
    int x, y, w, h;
};
// The index of each entry is the register number its click passes to pressButton and that button()
// maps back; index 4 is Z.
constexpr Place kButtonPlaces[] = {
    {5, 5, 17, 12},    // PC
    {5, 25, 15, 12},   // CY
    {35, 25, 10, 12},  // A
    {60, 25, 10, 12},  // B
    {5, 65, 10, 12},   // Z
    {16, 65, 10, 12},  // X
    {27, 65, 10, 12},  // Y
};
constexpr const char* kButtonNames[] = {"PC", "CY", "A", "B", "Z", "X", "Y"};
// Field places in the order of RegisterView::Field.
constexpr Place kFieldPlaces[] = {
    {22, 5, 26, 12},   // PC
    {70, 5, 10, 12},   // SP
    {20, 25, 10, 12},  // CY
    {45, 25, 10, 12},  // A
    {70, 25, 10, 12},  // B
    {5, 77, 10, 12},   // Z
    {16, 77, 10, 12},  // X
    {27, 77, 10, 12},  // Y
    {59, 77, 10, 12},  // Data
};
constexpr int kFormWidth = 88;
constexpr int kFormHeight = 96;
// The MCU's registers below the fixed form: two to a row, a name (button or label) of 20
// units and a field as wide as three digits.
constexpr int kMcuRowHeight = 17;
// A column holds a name of 20 units and a field of 18, so 42 leaves a gap of 4 before the next
// column.
constexpr int kMcuColumnWidth = 42;

}  // namespace

RegisterWindow::RegisterWindow(Workbench& bench, const WindowKindRow& row, QWidget* parent)
    : DebugWindow(bench, row, parent), m_view(bench.document) {
    auto* form = new QWidget;
    const QFont font = QFontDatabase::systemFont(QFontDatabase::GeneralFont);
    form->setFont(font);
    const QFontMetrics metrics(font);
    // Dialog units: a quarter of the average character width, an eighth of its height.
    const double ux = std::max(4, metrics.averageCharWidth()) / 4.0 * 1.25;
    const double uy = metrics.height() / 8.0;
    // Each coordinate is scaled and then truncated to whole pixels separately.
    const auto rect = [ux, uy](const Place& p) {
        return QRect(static_cast<int>(p.x * ux), static_cast<int>(p.y * uy),
                     static_cast<int>(p.w * ux), static_cast<int>(p.h * uy));
    };
    for (int i = 0; i < 7; ++i) {
        auto* b = new QPushButton(QString::fromUtf8(kButtonNames[i]), form);
        b->setGeometry(rect(kButtonPlaces[i]));
        b->setFocusPolicy(Qt::NoFocus);
        connect(b, &QPushButton::clicked, this, [this, i] { pressButton(i); });
        m_buttons[static_cast<std::size_t>(i)] = b;
    }
    // Fields are stored by their RegisterView::Field index, which lets showFields cast the index
    // back to a Field.
    for (int f = 0; f < RegisterView::kFieldCount; ++f) {
        auto* edit = new QLineEdit(form);
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);  // read-only fields never show a caret
        edit->setAlignment(Qt::AlignCenter);
        edit->setTextMargins(0, 0, 0, 0);
        edit->setGeometry(rect(kFieldPlaces[f]));
        m_fields[static_cast<std::size_t>(f)] = edit;
    }
    m_spLabel = new QLabel(QStringLiteral("SP:"), form);
    m_spLabel->setGeometry(rect({55, 7, 15, 10}));
    (new QLabel(QStringLiteral("->"), form))->setGeometry(rect({42, 80, 12, 8}));
    (new QLabel(QStringLiteral("Data:"), form))->setGeometry(rect({57, 66, 16, 8}));
    const std::vector<RegisterView::McuRegister>& mcu = m_view.mcuRegisters();
    for (std::size_t i = 0; i < mcu.size(); ++i) {
        // Example: register 0 sits at x = 5, register 1 at x = 47, and register 2 at x = 5 on the
        // next row, y = 96 + 17 = 113.
        const int x = 5 + static_cast<int>(i % 2) * kMcuColumnWidth;
        const int y = kFormHeight + static_cast<int>(i / 2) * kMcuRowHeight;
        const QString name = QString::fromStdString(mcu[i].name);
        QPushButton* b = nullptr;
        // A writable register gets a button bound to its own number. A read-only one gets a label
        // and a null entry in m_mcuButtons, so that list stays index-aligned with mcu and
        // m_mcuFields.
        if (mcu[i].writable) {
            b = new QPushButton(name, form);
            b->setGeometry(rect({x, y, 20, 12}));
            b->setFocusPolicy(Qt::NoFocus);
            const int32_t number = mcu[i].number;
            connect(b, &QPushButton::clicked, this, [this, number] { pressButton(number); });
        } else {
            (new QLabel(name + QStringLiteral(":"), form))->setGeometry(rect({x, y + 2, 20, 10}));
        }
        m_mcuButtons.push_back(b);
        auto* edit = new QLineEdit(form);
        edit->setReadOnly(true);
        edit->setFocusPolicy(Qt::NoFocus);
        edit->setAlignment(Qt::AlignCenter);
        edit->setTextMargins(0, 0, 0, 0);
        edit->setGeometry(rect({x + 20, y, 18, 12}));
        m_mcuFields.push_back(edit);
    }
    // Rows are rounded up: 3 registers need 2 rows, so formHeight = 96 + 2 * 17 + 3 = 133 units;
    // the 3-unit margin is added only when there are rows.
    const int mcuRows = static_cast<int>((mcu.size() + 1) / 2);
    const int formHeight = kFormHeight + mcuRows * kMcuRowHeight + (mcuRows > 0 ? 3 : 0);
    form->setMinimumSize(static_cast<int>(kFormWidth * ux), static_cast<int>(formHeight * uy));
    // The Z button (index 4) and the Z field are hidden together when the view has no Z.
    const bool hasZ = m_view.hasZ();
    m_buttons[4]->setVisible(hasZ);
    m_fields[RegisterView::kZ]->setVisible(hasZ);
    setContent(form);

    QAction* refreshAction = addCommand(kRefresh, QStringLiteral("&Refresh"));
    menu()->addAction(refreshAction);
    // A manual refresh passes false, while the first refresh below passes true, the same flag an
    // execution update code gives.
    connect(refreshAction, &QAction::triggered, this, [this] { refresh(false); });

    m_bench.document.addView(this);
    refresh(true);
    // No maximise box; the frame fits the form.
    setWindowFlags(windowFlags() & ~Qt::WindowMaximizeButtonHint);
    // The frame is the form's minimum size plus a fixed 16 by 40 pixels.
    resize(form->minimumSize() + QSize(16, 40));
}

RegisterWindow::~RegisterWindow() {
    // Unregisters before the widgets go, so the document no longer calls onUpdate on this window.
    m_bench.document.removeView(this);
}

// Numbers 0 to 6 are the fixed buttons; others are looked up by MCU register number. The result is
// nullptr for an unknown number or a read-only MCU register.
QPushButton* RegisterWindow::button(int32_t number) const {
    if (number >= 0 && number < 7) return m_buttons[static_cast<std::size_t>(number)];
    const std::vector<RegisterView::McuRegister>& mcu = m_view.mcuRegisters();
    for (std::size_t i = 0; i < mcu.size(); ++i)
        if (mcu[i].number == number) return m_mcuButtons[i];
    return nullptr;
}

void RegisterWindow::showFields() {
    for (int f = 0; f < RegisterView::kFieldCount; ++f) {
        QLineEdit* edit = m_fields[static_cast<std::size_t>(f)];
        const auto field = static_cast<RegisterView::Field>(f);
        edit->setText(QString::fromStdString(m_view.text(field)));
        QPalette palette = edit->palette();
        // An unchanged value takes the window's text colour, which clears the red of an earlier
        // change.
        palette.setColor(QPalette::Text, m_view.changed(field)
                                             ? QColor(Qt::red)
                                             : this->palette().color(QPalette::Text));
        edit->setPalette(palette);
    }
    const std::vector<RegisterView::McuRegister>& mcu = m_view.mcuRegisters();
    // Only the fields made in the constructor are filled, even if the view now lists more
    // registers.
    for (std::size_t i = 0; i < mcu.size() && i < m_mcuFields.size(); ++i) {
        QLineEdit* edit = m_mcuFields[i];
        edit->setText(QString::fromStdString(mcu[i].text));
        QPalette palette = edit->palette();
        palette.setColor(QPalette::Text,
                         mcu[i].changed ? QColor(Qt::red) : this->palette().color(QPalette::Text));
        edit->setPalette(palette);
    }
}

void RegisterWindow::refresh(bool execution) {
    // The view reads first, so showFields shows the new texts and change marks.
    m_view.refresh(execution);
    showFields();
}

void RegisterWindow::onUpdate(int32_t code) {
    if (RegisterView::refreshOn(code)) refresh(RegisterView::executionCode(code));
}

// Carry toggles with no dialog. Any other number opens the dialog only when beginEdit gives an
// edit, else nothing happens.
void RegisterWindow::pressButton(int32_t number) {
    if (number == RegisterView::kRegCY) {
        m_view.toggleCarry();
        return;
    }
    const std::optional<RegisterView::Edit> edit = m_view.beginEdit(number);
    if (!edit) return;
    std::optional<uint32_t> accepted;
    // The callback keeps check's result in accepted and reports whether there was one, so accepted
    // holds the last entry checked.
    dialogs::FieldDialog dialog(
        this, QStringLiteral("Set Register"), {QStringLiteral("Register Value:")},
        {QString::fromStdString(edit->initial)}, [&](const std::vector<std::string>& t) {
            accepted = m_view.check(*edit, t[0]);
            return accepted.has_value();
        });
    // The register is written only when the dialog was accepted and an entry passed the check; a
    // cancel leaves it unchanged.
    if (dialog.exec() != QDialog::Accepted || !accepted) return;
    m_view.apply(*edit, *accepted);
}

}  // namespace korvo::windows
