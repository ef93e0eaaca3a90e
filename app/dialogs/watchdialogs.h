#pragma once
// The Watch window's "Add " dialog (an address expression, "4Bit" or "8Bit", Hex, Dec or
// Bin) and its "BitAdd" dialog (a bit symbol, or an address and a bit number). OK hands the
// entries to the caller's add function (the watch list's), which shows its own error; the
// dialog stays open while it refuses.

#include <QDialog>

#include <cstdint>
#include <functional>
#include <string>

class QComboBox;
class QLineEdit;
class QRadioButton;

namespace korvo::dialogs {

class WatchAddDialog : public QDialog {
    Q_OBJECT
public:
    // size: 262 (4Bit) or 267 (8Bit); radix: 0 Hex, 1 Dec, 2 Bin.
    using Add = std::function<bool(const std::string& address, int32_t size, int32_t radix)>;
    WatchAddDialog(QWidget* parent, bool eightBit, Add add);
    QLineEdit* addressField() const { return m_address; }
    QComboBox* sizeField() const { return m_size; }
    void accept() override;

private:
    QLineEdit* m_address;
    QComboBox* m_size;
    QRadioButton* m_radix[3];
    Add m_add;
};

class WatchBitAddDialog : public QDialog {
    Q_OBJECT
public:
    // A non-empty symbol makes a watch by symbol; otherwise address and bit.
    using Add = std::function<bool(const std::string& symbol, const std::string& address,
                                   const std::string& bit)>;
    WatchBitAddDialog(QWidget* parent, Add add);
    QLineEdit* symbolField() const { return m_symbol; }
    QLineEdit* addressField() const { return m_address; }
    QLineEdit* bitField() const { return m_bit; }
    void accept() override;

private:
    QLineEdit* m_symbol;
    QLineEdit* m_address;
    QLineEdit* m_bit;
    Add m_add;
};

}  // namespace korvo::dialogs
