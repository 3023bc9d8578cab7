// Records and tables read from the record sections of ZIVO.ini. Every table
// is numbered from 1 in file order; element 0 holds no row, so an empty table
// has the upper bound 0.
#pragma once

#include <QString>
#include <vector>

// A table indexed from 1: element 0 exists but is never used.
template <typename T>
class Table {
public:
    Table() : rows_(1) {}
    int UBound() const { return static_cast<int>(rows_.size()) - 1; }
    int Count() const { return UBound(); }
    bool Empty() const { return UBound() == 0; }
    T& operator[](int i) { return rows_.at(static_cast<size_t>(i)); }
    const T& operator[](int i) const { return rows_.at(static_cast<size_t>(i)); }
    // Appends a row and returns its index.
    int Add(const T& row) {
        rows_.push_back(row);
        return UBound();
    }
    void Clear() { rows_.assign(1, T{}); }
    // Rows 1..UBound for range-for.
    auto begin() { return rows_.begin() + 1; }
    auto end() { return rows_.end(); }
    auto begin() const { return rows_.begin() + 1; }
    auto end() const { return rows_.end(); }

private:
    std::vector<T> rows_;
};

struct ValueRange {
    QString Min;
    QString Max;
    int Decimals = 0;  // characters after the first "." in Max
};

struct ValueItem {
    qint16 Value = 0;
    QString Name;
};

struct NameValue {
    QString Name;
    QString Value;
};

struct CommandRecord {
    QString Name;
    QString Code;
    ValueRange Range;
    bool IsInteger = false;
    bool IsByte = false;
    bool IsRange = false;
    bool IsList = false;
    Table<ValueItem> Items;
    QString ValueFormat;  // "V", or a BYTE row's display letter
    qint16 LabelIndex = 0;
    qint16 Group = 0;
    bool ReadOnly = false;
    bool WriteOnly = false;
    bool HideInIR = false;
    QString Action;
    QString IntegerRange;
};

struct StateSettings {
    QString Name;
    QString Code;
    QString Value;
    QString RestoreCode;
    QString RestoreValue;
    Table<NameValue> Params;
};

inline Table<CommandRecord> Commands;
inline Table<StateSettings> SettingsByState;
inline Table<NameValue> RemoteCodes;
inline Table<NameValue> WebSites;
inline Table<NameValue> BaudRates;
