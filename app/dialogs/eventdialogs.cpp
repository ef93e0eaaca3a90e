/*
 * Builds the event dialogs as Qt widgets over their models. Each constructor lays out the widgets,
 * has the model read the engine's current settings, and copies the model's entry into the widgets.
 * On Set, accept copies the widgets back into the entry and lets the model check and write it. The
 * returned Field then decides between closing, showing the engine error, or focusing the offending
 * widget with a beep. The condition dialog edits its A1 and A2 address events through
 * AddressEventDialog, and the result goes into the model's entry only when that sub-dialog is
 * accepted. statusRowText lines up the status rows' tab-separated fields in fixed character
 * columns.
 */
#include "dialogs/eventdialogs.h"

#include <korvoeng/korvoeng.h>

#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QFontDatabase>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QVBoxLayout>

#include <string>
#include <vector>

namespace korvo::dialogs {

namespace {

// Treats the string's bytes as UTF-8, as QString::fromStdString does.
QString qs(const std::string& text) {
    return QString::fromStdString(text);
}

// These are the labels of the slot buttons, indexed by button id. The 1st slot uses only the first
// three, so it has no None button.
constexpr std::array<const char*, 4> kEventNames = {"A1", "A2", "T", "None"};
// The break mode bits are in the same order as kModeTexts and m_modes. modeBox finds a bit's check
// box through this shared position.
constexpr std::array<int, 4> kModeBits = {IN_HB_MODE_BP, IN_HB_MODE_SO, IN_HB_MODE_TE,
                                          IN_HB_MODE_TF};
constexpr std::array<const char*, 4> kModeTexts = {"Break Point", "Stack Overflow", "Trace Event",
                                                   "Trace Full"};

// Column stops of the status list: event, address or range, label, pass count.
constexpr int kAddressColumn = 4;
constexpr int kLabelColumn = 38;
// Stops count characters of the fixed font. The list's minimum width is this stop plus eight
// characters.
constexpr int kPassColumn = 54;

// Reports an invalid field: the focus moves to it when there is one (slotButton can yield null),
// and the document beeps either way.
void focusAndBeep(command::Document& document, QWidget* field) {
    if (field != nullptr) field->setFocus();
    document.Beep();
}

// Buttons "Set" and "Cancel" at the bottom of a dialog.
QPushButton* addSetCancel(QDialog* dialog, QBoxLayout* layout, const QString& okText) {
    // Returns the OK button so a caller can keep it; ConditionDialog stores it as m_set for
    // setButton.
    auto* buttons = new QDialogButtonBox;
    QPushButton* ok = buttons->addButton(QDialogButtonBox::Ok);
    ok->setText(okText);
    buttons->addButton(QDialogButtonBox::Cancel);
    QObject::connect(buttons, &QDialogButtonBox::accepted, dialog, &QDialog::accept);
    QObject::connect(buttons, &QDialogButtonBox::rejected, dialog, &QDialog::reject);
    layout->addWidget(buttons);
    return ok;
}

// A monospaced font is used so that padding with spaces lines the status rows up in columns.
QFont fixedFont() {
    return QFontDatabase::systemFont(QFontDatabase::FixedFont);
}

}  // namespace

QString statusRowText(const std::string& row) {
    std::vector<std::string> fields;
    std::size_t start = 0;
    while (true) {
        // The row is split at every tab, and empty fields are kept. A row without tabs gives one
        // field, and substr with npos takes the rest of the row.
        const std::size_t tab = row.find('\t', start);
        fields.push_back(row.substr(start, tab == std::string::npos ? tab : tab - start));
        if (tab == std::string::npos) break;
        start = tab + 1;
    }
    // Four fields: event, address, label, pass; three: event, range, pass.
    const std::vector<int> stops =
        fields.size() >= 4 ? std::vector<int>{0, kAddressColumn, kLabelColumn, kPassColumn}
                           : std::vector<int>{0, kAddressColumn, kPassColumn};
    std::string text;
    // Fields beyond the available stops are dropped: a fifth field of a four-field row, or a
    // fourth field of a row using the three-stop layout, never appears.
    for (std::size_t i = 0; i < fields.size() && i < stops.size(); ++i) {
        const std::size_t stop = static_cast<std::size_t>(stops[i]);
        // The text is padded to the stop, or gets one space when it already reaches the stop.
        // Example: "A1\t1000\tmain\t3" puts A1 at column 0, 1000 at 4, main at 38 and 3 at 54. An
        // address of 34 or more characters reaches column 38, so only one space separates it from
        // the label.
        if (text.size() < stop)
            text.resize(stop, ' ');
        else if (i > 0)
            text += ' ';
        text += fields[i];
    }
    return qs(text);
}

// --- address event sub-dialog ------------------------------------------------------------

AddressEventDialog::AddressEventDialog(QWidget* parent, command::Document& document,
                                       const QString& title, const AddressEvent& event)
    : QDialog(parent), m_document(document), m_event(event) {
    setWindowTitle(title);
    auto* layout = new QVBoxLayout(this);
    auto* typeBox = new QGroupBox(QStringLiteral("Select Type:"));
    auto* typeLayout = new QHBoxLayout(typeBox);
    // The button ids 0, 1 and 2 are used as static_cast<int>(kind) by kindButton and by the
    // constructor's preset, so they have to match AddressKind's values in this order.
    m_kinds = new QButtonGroup(this);
    int id = 0;
    for (const char* text : {"Point", "Range In", "Range Out"}) {
        auto* button = new QRadioButton(QString::fromUtf8(text));
        m_kinds->addButton(button, id++);
        typeLayout->addWidget(button);
    }
    layout->addWidget(typeBox);
    auto* fields = new QHBoxLayout;
    m_before = new QLabel;
    m_first = new QLineEdit;
    m_between = new QLabel;
    m_second = new QLineEdit;
    m_after = new QLabel;
    // Both address fields are limited to 256 characters; the pass field has no limit.
    for (QLineEdit* edit : {m_first, m_second}) edit->setMaxLength(256);
    fields->addWidget(m_before);
    fields->addWidget(m_first);
    fields->addWidget(m_between);
    fields->addWidget(m_second);
    fields->addWidget(m_after);
    layout->addLayout(fields);
    auto* passRow = new QHBoxLayout;
    passRow->addWidget(new QLabel(QStringLiteral("Pass:")));
    m_pass = new QLineEdit;
    passRow->addWidget(m_pass);
    passRow->addStretch();
    layout->addLayout(passRow);
    addSetCancel(this, layout, QStringLiteral("OK"));

    // The fields are filled from the model's text form of the event before idClicked is connected.
    // showKind is then called once by hand so the labels match the preset kind.
    const AddressEventEntry entry = addressEventEntry(event);
    m_first->setText(qs(entry.first));
    m_second->setText(qs(entry.second));
    m_pass->setText(qs(entry.pass));
    m_kinds->button(static_cast<int>(entry.kind))->setChecked(true);
    connect(m_kinds, &QButtonGroup::idClicked, this, [this] { showKind(); });
    showKind();
}

QRadioButton* AddressEventDialog::kindButton(AddressKind kind) const {
    return static_cast<QRadioButton*>(m_kinds->button(static_cast<int>(kind)));
}

// With no checked button (id -1), or any id other than 1 or 2, the kind counts as Point.
AddressKind AddressEventDialog::kind() const {
    const int id = m_kinds->checkedId();
    return id == 1 ? AddressKind::RangeIn : id == 2 ? AddressKind::RangeOut : AddressKind::Point;
}

// Only labels and visibility change. Text left in the hidden second field is still read by accept
// when the kind is Point.
void AddressEventDialog::showKind() {
    switch (kind()) {
        case AddressKind::Point:
            m_before->setText(QStringLiteral("Point:"));
            m_between->hide();
            m_second->hide();
            m_after->hide();
            break;
        // Range In reads "first <= Addr <= second", and Range Out below reads "Addr <= first or
        // second <= Addr".
        case AddressKind::RangeIn:
            m_before->setText(QString());
            m_between->setText(QStringLiteral("<= Addr <="));
            m_after->setText(QString());
            m_between->show();
            m_second->show();
            m_after->hide();
            break;
        case AddressKind::RangeOut:
            m_before->setText(QStringLiteral("Addr <="));
            m_between->setText(QStringLiteral("or"));
            m_after->setText(QStringLiteral("<= Addr"));
            m_between->show();
            m_second->show();
            m_after->show();
            break;
    }
}

// Trims all three texts and passes them with m_event to checkAddressEvent. Field::None closes the
// dialog; any other result keeps it open with the focus on the field it names.
void AddressEventDialog::accept() {
    const AddressEventEntry entry{kind(), m_first->text().trimmed().toStdString(),
                                  m_second->text().trimmed().toStdString(),
                                  m_pass->text().trimmed().toStdString()};
    const Field field = checkAddressEvent(m_document, entry, m_event);
    switch (field) {
        case Field::None:
            QDialog::accept();
            return;
        case Field::First:
            focusAndBeep(m_document, m_first);
            return;
        case Field::Second:
            focusAndBeep(m_document, m_second);
            return;
        // Every result other than None, First and Second focuses the pass field.
        default:
            focusAndBeep(m_document, m_pass);
            return;
    }
}

// --- H/W Break and Trace Point -------------------------------------------------------------

ConditionDialog::ConditionDialog(QWidget* parent, command::Document& document, EventSetKind kind)
    : QDialog(parent), m_document(document), m_model(document, kind) {
    // Only HardBreak gets the H/W Break title and the break mode boxes. Every other kind is shown
    // as Trace Point, with trace range buttons instead.
    const bool hardware = kind == EventSetKind::HardBreak;
    setWindowTitle(hardware ? QStringLiteral("H/W Break") : QStringLiteral("Trace Point"));
    auto* layout = new QVBoxLayout(this);

    auto* addressBox = new QGroupBox(QStringLiteral("Address Event"));
    auto* addressLayout = new QHBoxLayout(addressBox);
    addressLayout->addWidget(new QLabel(QStringLiteral("Set?")));
    m_a1 = new QPushButton(QStringLiteral("A1"));
    m_a2 = new QPushButton(QStringLiteral("A2"));
    addressLayout->addWidget(m_a1);
    addressLayout->addWidget(m_a2);
    addressLayout->addStretch();
    layout->addWidget(addressBox);
    // Each button opens the sub-dialog for its own slot through editAddress.
    connect(m_a1, &QPushButton::clicked, this, [this] { editAddress(kSlotA1); });
    connect(m_a2, &QPushButton::clicked, this, [this] { editAddress(kSlotA2); });

    auto* statusBox = new QGroupBox(QStringLiteral("Now Address Event Status:"));
    auto* statusLayout = new QVBoxLayout(statusBox);
    m_status = new QListWidget;
    m_status->setFont(fixedFont());
    m_status->setSelectionMode(QAbstractItemView::NoSelection);
    m_status->setFocusPolicy(Qt::NoFocus);
    const QFontMetrics metrics(m_status->font());
    // The list is at least as wide as kPassColumn plus eight characters, so a pass count at that
    // stop fits.
    m_status->setMinimumWidth(metrics.horizontalAdvance(QString(kPassColumn + 8, QChar('0'))));
    // The height is four text lines plus both frame edges and an 8-pixel margin. The list takes
    // neither focus nor selection because it only displays rows.
    m_status->setFixedHeight(metrics.lineSpacing() * 4 + 2 * m_status->frameWidth() + 8);
    statusLayout->addWidget(m_status);
    layout->addWidget(statusBox);

    auto* middle = new QHBoxLayout;
    auto* triggerBox = new QGroupBox(QStringLiteral("Trigger Event"));
    auto* triggerLayout = new QGridLayout(triggerBox);
    auto* levels = new QButtonGroup(this);
    m_level[0] = new QRadioButton(QStringLiteral("High"));
    m_level[1] = new QRadioButton(QStringLiteral("Low"));
    // Ids 0 and 1 are the trigger level values that showEntry and takeEntry map to High and Low.
    levels->addButton(m_level[0], 0);
    levels->addButton(m_level[1], 1);
    triggerLayout->addWidget(m_level[0], 0, 0);
    triggerLayout->addWidget(m_level[1], 0, 1);
    triggerLayout->addWidget(new QLabel(QStringLiteral("Pass:")), 1, 0);
    m_triggerPass = new QLineEdit;
    triggerLayout->addWidget(m_triggerPass, 1, 1);
    middle->addWidget(triggerBox);

    auto* combinationBox = new QGroupBox(QStringLiteral("Combination Type"));
    auto* combinationLayout = new QGridLayout(combinationBox);
    auto* types = new QButtonGroup(this);
    // The And, Or and Sequential buttons get ids 0 to 2 and the same m_type index, which takeEntry
    // casts to CombinationType. The grid starts at column 1 to leave column 0 for the slot labels.
    int column = 1;
    for (const char* text : {"And", "Or", "Sequential"}) {
        auto* button = new QRadioButton(QString::fromUtf8(text));
        types->addButton(button, column - 1);
        m_type[static_cast<std::size_t>(column - 1)] = button;
        combinationLayout->addWidget(button, 0, column++);
    }
    const std::array<const char*, 3> slotNames = {"1st:", "2nd:", "3rd:"};
    // Each slot row gets its own button group so that the three slots are chosen independently.
    // The button ids are kEventNames indexes, and takeEntry stores them as the slot's event.
    for (int slot = 0; slot < 3; ++slot) {
        combinationLayout->addWidget(new QLabel(QString::fromUtf8(slotNames[slot])), slot + 1, 0);
        auto* group = new QButtonGroup(this);
        m_slotGroups[static_cast<std::size_t>(slot)] = group;
        // The 1st slot gets only A1, A2 and T, so m_slots[0][3] stays null.
        for (int event = 0; event < (slot == 0 ? 3 : 4); ++event) {
            auto* button = new QRadioButton(QString::fromUtf8(kEventNames[event]));
            group->addButton(button, event);
            m_slots[static_cast<std::size_t>(slot)][static_cast<std::size_t>(event)] = button;
            combinationLayout->addWidget(button, slot + 1, event + 1);
        }
    }
    // Choosing the 2nd slot's event decides again whether the 3rd slot can be chosen.
    connect(m_slotGroups[1], &QButtonGroup::idClicked, this, [this] { updateThird(); });
    middle->addWidget(combinationBox);
    layout->addLayout(middle);

    auto* bottom = new QHBoxLayout;
    if (hardware) {
        auto* modeBox = new QGroupBox(QStringLiteral("Break Mode"));
        auto* modeLayout = new QVBoxLayout(modeBox);
        // Only the H/W Break dialog creates mode boxes, and only the Trace Point dialog creates
        // range buttons. The other array stays all null, so showEntry and takeEntry branch on the
        // model's kind, and modeBox or rangeButton then return null.
        for (std::size_t i = 0; i < m_modes.size(); ++i) {
            m_modes[i] = new QCheckBox(QString::fromUtf8(kModeTexts[i]));
            modeLayout->addWidget(m_modes[i]);
        }
        bottom->addWidget(modeBox);
    } else {
        auto* rangeBox = new QGroupBox(QStringLiteral("Trace Range"));
        auto* rangeLayout = new QVBoxLayout(rangeBox);
        auto* ranges = new QButtonGroup(this);
        for (std::size_t i = 0; i < m_ranges.size(); ++i) {
            m_ranges[i] = new QRadioButton(QString::fromUtf8(kTraceRanges[i]));
            ranges->addButton(m_ranges[i], static_cast<int>(i));
            rangeLayout->addWidget(m_ranges[i]);
        }
        bottom->addWidget(rangeBox);
    }
    auto* timerBox = new QGroupBox(QStringLiteral("Timer"));
    auto* timerLayout = new QGridLayout(timerBox);
    m_timer = new QComboBox;
    // A combo index equals the entry's timerEntry or countSource value, in both directions.
    for (const char* text : kTimerEntries) m_timer->addItem(QString::fromUtf8(text));
    m_source = new QComboBox;
    for (const char* text : kCountSources) m_source->addItem(QString::fromUtf8(text));
    m_count = new QLineEdit;
    timerLayout->addWidget(new QLabel(QStringLiteral("Mode:")), 0, 0);
    timerLayout->addWidget(m_timer, 0, 1);
    timerLayout->addWidget(new QLabel(QStringLiteral("Source:")), 1, 0);
    timerLayout->addWidget(m_source, 1, 1);
    timerLayout->addWidget(new QLabel(QStringLiteral("Count(2-65535):")), 2, 0);
    timerLayout->addWidget(m_count, 2, 1);
    bottom->addWidget(timerBox);
    layout->addLayout(bottom);
    m_set = addSetCancel(this, layout, QStringLiteral("Set"));

    // The model reads before the widgets are filled. A failed read is only recorded, and the
    // widgets still show whatever the entry holds.
    m_readOk = m_model.read();
    showEntry();
}

QRadioButton* ConditionDialog::slotButton(int slot, int32_t event) const {
    // Returns null for a slot or event out of range, and for event 3 of the 1st slot, which has no
    // None button.
    if (slot < 0 || slot > 2 || event < 0 || event > 3) return nullptr;
    return m_slots[static_cast<std::size_t>(slot)][static_cast<std::size_t>(event)];
}

QCheckBox* ConditionDialog::modeBox(int bit) const {
    // An unknown bit gives null, and so does any bit in the Trace Point dialog, whose boxes are
    // never created.
    for (std::size_t i = 0; i < kModeBits.size(); ++i)
        if (kModeBits[i] == bit) return m_modes[i];
    return nullptr;
}

QRadioButton* ConditionDialog::rangeButton(int32_t range) const {
    // Returns null outside 0 to 3, and always null in the H/W Break dialog, which has no range
    // buttons.
    return range >= 0 && range < 4 ? m_ranges[static_cast<std::size_t>(range)] : nullptr;
}

void ConditionDialog::showEntry() {
    const ConditionEntry& e = m_model.entry();
    // Any nonzero trigger level is shown as Low.
    m_level[e.triggerLevel == 0 ? 0 : 1]->setChecked(true);
    m_triggerPass->setText(qs(e.triggerPass));
    // The type indexes m_type without a check, so it has to be one of the three combination types.
    m_type[static_cast<std::size_t>(e.combination.type)]->setChecked(true);
    const std::array<int32_t, 3> chosen = {e.combination.first, e.combination.second,
                                           e.combination.third};
    // An event without a button in its slot leaves that group as it was.
    for (int slot = 0; slot < 3; ++slot) {
        if (QRadioButton* b = slotButton(slot, chosen[static_cast<std::size_t>(slot)]))
            b->setChecked(true);
    }
    if (m_model.kind() == EventSetKind::HardBreak) {
        m_modes[0]->setChecked(e.breakPoint);
        m_modes[1]->setChecked(e.stackOverflow);
        m_modes[2]->setChecked(e.traceEvent);
        m_modes[3]->setChecked(e.traceFull);
    } else {
        // The range indexes the array without a check, so it has to be 0 to 3 here.
        m_ranges[static_cast<std::size_t>(e.range)]->setChecked(true);
    }
    m_timer->setCurrentIndex(e.timerEntry);
    m_source->setCurrentIndex(e.countSource);
    m_count->setText(qs(e.count));
    // updateThird runs after the slots are set so that the 3rd slot's enabled state follows the
    // 2nd slot as shown.
    updateThird();
    refreshStatus();
}

void ConditionDialog::takeEntry() {
    ConditionEntry& e = m_model.entry();
    e.triggerLevel = m_level[1]->isChecked() ? 1 : 0;
    e.triggerPass = m_triggerPass->text().trimmed().toStdString();
    // If no type button is checked, the entry keeps its previous type.
    for (std::size_t i = 0; i < m_type.size(); ++i)
        if (m_type[i]->isChecked()) e.combination.type = static_cast<CombinationType>(i);
    // A group with no checked button reports -1. The 1st slot then falls back to kSlotA1, and the
    // 2nd and 3rd fall back to kSlotNone.
    const auto slotOf = [this](int slot, int32_t fallback) {
        const int id = m_slotGroups[static_cast<std::size_t>(slot)]->checkedId();
        return id < 0 ? fallback : id;
    };
    e.combination.first = slotOf(0, kSlotA1);
    e.combination.second = slotOf(1, kSlotNone);
    e.combination.third = slotOf(2, kSlotNone);
    if (m_model.kind() == EventSetKind::HardBreak) {
        e.breakPoint = m_modes[0]->isChecked();
        e.stackOverflow = m_modes[1]->isChecked();
        e.traceEvent = m_modes[2]->isChecked();
        e.traceFull = m_modes[3]->isChecked();
    } else {
        // As with the type, no checked range button leaves the previous range.
        for (std::size_t i = 0; i < m_ranges.size(); ++i)
            if (m_ranges[i]->isChecked()) e.range = static_cast<int32_t>(i);
    }
    e.timerEntry = m_timer->currentIndex();
    e.countSource = m_source->currentIndex();
    e.count = m_count->text().trimmed().toStdString();
}

void ConditionDialog::refreshStatus() {
    // The list is rebuilt from the model each time, so it shows A1/A2 edits made in the sub-dialog
    // before Set.
    m_status->clear();
    for (const std::string& row : m_model.statusRows()) m_status->addItem(statusRowText(row));
}

void ConditionDialog::updateThird() {
    // A disabled 3rd slot keeps its checked button, and takeEntry still reads it.
    const bool enabled = m_slotGroups[1]->checkedId() != kSlotNone;
    for (QRadioButton* b : m_slots[2]) b->setEnabled(enabled);
}

// Any slot other than kSlotA2 edits A1. The sub-dialog works on its own copy, and only on OK is
// the result put into the model's entry.
void ConditionDialog::editAddress(int32_t slot) {
    ConditionEntry& e = m_model.entry();
    AddressEvent& event = slot == kSlotA2 ? e.a2 : e.a1;
    AddressEventDialog dialog(this, m_document, qs(m_model.subDialogTitle(slot)), event);
    if (dialog.exec() != QDialog::Accepted) return;
    event = dialog.event();
    refreshStatus();
}

void ConditionDialog::accept() {
    // The widgets are copied into the entry first, so set() checks exactly what is shown.
    takeEntry();
    switch (m_model.set()) {
        case Field::None:
            QDialog::accept();
            return;
        // An engine call failed: the document shows its error, and the dialog stays open with the
        // entry as entered.
        case Field::Engine:
            m_document.ShowError();
            return;
        case Field::TriggerPass:
            focusAndBeep(m_document, m_triggerPass);
            return;
        case Field::Count:
            focusAndBeep(m_document, m_count);
            return;
        case Field::BreakPoint:
            focusAndBeep(m_document, m_modes[0]);
            return;
        // Focuses the checked 1st-slot button, or the A1 button when none is checked.
        case Field::FirstSlot: {
            const int id = m_slotGroups[0]->checkedId();
            focusAndBeep(m_document, slotButton(0, id < 0 ? kSlotA1 : id));
            return;
        }
        // Every remaining field focuses the timer mode list.
        default:
            focusAndBeep(m_document, m_timer);
            return;
    }
}

// --- Measurement Point -----------------------------------------------------------------

MeasurePointDialog::MeasurePointDialog(QWidget* parent, command::Document& document)
    : QDialog(parent), m_document(document), m_model(document) {
    setWindowTitle(QStringLiteral("Measurement Point"));
    auto* layout = new QVBoxLayout(this);
    auto* grid = new QGridLayout;
    m_mode = new QComboBox;
    // The mode and source combo indexes are the entry's mode and source values.
    for (const char* text : kMeasureModes) m_mode->addItem(QString::fromUtf8(text));
    m_source = new QComboBox;
    for (const char* text : kMeasureSources) m_source->addItem(QString::fromUtf8(text));
    m_start = new QLineEdit;
    m_end = new QLineEdit;
    grid->addWidget(new QLabel(QStringLiteral("Mode:")), 0, 0);
    grid->addWidget(m_mode, 0, 1);
    grid->addWidget(new QLabel(QStringLiteral("Source:")), 1, 0);
    grid->addWidget(m_source, 1, 1);
    grid->addWidget(new QLabel(QStringLiteral("MP Start:")), 2, 0);
    grid->addWidget(m_start, 2, 1);
    grid->addWidget(new QLabel(QStringLiteral("MP End:")), 3, 0);
    grid->addWidget(m_end, 3, 1);
    layout->addLayout(grid);
    addSetCancel(this, layout, QStringLiteral("Set"));
    // As in the condition dialog, the entry is shown even when reading failed; readOk leaves the
    // decision to the caller.
    m_readOk = m_model.read();
    const MeasureEntry& e = m_model.entry();
    m_mode->setCurrentIndex(e.mode);
    m_source->setCurrentIndex(e.source);
    m_start->setText(qs(e.start));
    m_end->setText(qs(e.end));
}

// Copies the widgets into the entry, trimming the texts, and lets set() check and write it. A
// start or end error focuses that field, and any other failure is shown as the engine error.
void MeasurePointDialog::accept() {
    MeasureEntry& e = m_model.entry();
    e.mode = m_mode->currentIndex();
    e.source = m_source->currentIndex();
    e.start = m_start->text().trimmed().toStdString();
    e.end = m_end->text().trimmed().toStdString();
    switch (m_model.set()) {
        case Field::None:
            QDialog::accept();
            return;
        case Field::Start:
            focusAndBeep(m_document, m_start);
            return;
        case Field::End:
            focusAndBeep(m_document, m_end);
            return;
        default:
            m_document.ShowError();
            return;
    }
}

}  // namespace korvo::dialogs
