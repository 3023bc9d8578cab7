// The settings grid: the label arrays of the three settings frames.
#pragma once

#include <QSet>
#include <QString>
#include <vector>

// Label key (n, 100 + n, 200 + n for the n-th label of group 1, 2, 3) to
// the catalogue row shown by that label; unused keys hold 0.
inline std::vector<qint16> LabelCommandMap{0};

// Most labels group 1 and group 2 hold: one more would share its key with
// the first label of the next group.
constexpr int kMaxLabelsPerFrame = 100;

void BuildSettingsGrid();
// Queries the shown settings of the groups in the mask (1, 2, 4; 7 = all),
// and besides them the shown settings whose codes (upper case) alsoCodes
// holds. A query that cannot be written ends the refresh: what was not read
// yet keeps the value read before.
void RefreshSettings(int groupMask, const QSet<QString>& alsoCodes = {});
// Every shown setting goes back to its name and "=" alone: what the
// processor holds is not known now (it rebooted, and has not been read since).
void ShowSettingsUnread();
// Reads every shown setting as the processor answers now, whatever its power
// state (after a reboot that left it in standby, where it answers queries);
// nobody is connected to or switched on. The read ends at the first query
// that gets no answer: what was not read keeps what it showed.
void ReadSettingsAsTheyAre();
struct CommandOutcome;
// After a command that could not be written (the processor's port is gone):
// the error line and Device State say so. True when it was not written,
// also when other work kept it off the line.
bool ReportIfUnreachable(const CommandOutcome& sent);
// The value of a query reply as shown to the user ("N/A" for an error reply).
QString DecodeReplyValue(const QString& reply);

// Fields of a reply packet, never read beyond its end: the type
// (characters 2-3), the command code (6-7), the value text from character 9
// up to its NUL (empty without one), and that value as a whole number by the
// leading-number rule.
QString ReplyTypeOf(const QString& reply);
QString ReplyCodeOf(const QString& reply);
QString ReplyValueOf(const QString& reply);
int ReplyNumberOf(const QString& reply);
// A text's leading number rounded half to even; outOfRange when it does not
// fit 16 bits.
int WholeNumberOf(const QString& text, int outOfRange);
