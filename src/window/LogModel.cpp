/*
 * Keeps log lines packed in text blocks and serves them to a Qt view row by row. Add stores the
 * bytes, notes any text prefix, and only then announces the row; data goes through Shown, which
 * finds the bytes with Line and decodes the prefix apart from the rest. FCount is the authority on
 * which rows exist, and it rises only after storing has succeeded.
 */
#include "LogModel.h"

#include "ByteText.h"
#include "base/Exceptions.h"

#include <QSize>

#include <algorithm>
#include <new>

TLogModel::TLogModel(QObject* Parent) : QAbstractListModel(Parent) {}

void TLogModel::Store(std::string_view Line)
{
    // A line never spans two blocks, and a block never outgrows its reserved capacity, so stored
    // bytes are not moved by later appends. A line longer than TextBlockSize gets a block of its
    // own size.
    if (FText.empty() || FText.back().capacity() - FText.back().size() < Line.size()) {
        std::string Block;
        Block.reserve(Line.size() > TextBlockSize ? Line.size() : TextBlockSize);
        FText.push_back(std::move(Block));
    }
    if (FCount % StartsPerBlock == 0)
        FStarts.push_back(std::make_unique<TStarts>());
    std::string& Block = FText.back();
    // Byte 5 of the third block is stored as (2 << 32) | 5.
    const std::uint64_t Start = (static_cast<std::uint64_t>(FText.size() - 1) << 32U) | Block.size();
    Block.append(Line);
    (*FStarts.back())[FCount % StartsPerBlock] = Start;
}

void TLogModel::Add(std::string_view Line, std::size_t TextBytes)
{
    if (FCount >= FLimit)
        throw base::EOutOfResources("Unable to insert a line");
    const int Row = static_cast<int>(FCount);
    try {
        // Room for the stamp's entry first, so that once the line is stored
        // recording it cannot fail; a line refused leaves no entry behind.
        if (TextBytes > 0 && FTextPrefixes.size() == FTextPrefixes.capacity())
            FTextPrefixes.reserve(FTextPrefixes.empty() ? 16 : 2 * FTextPrefixes.size());
        Store(Line);
        if (TextBytes > 0)
            FTextPrefixes.emplace_back(FCount, TextBytes < Line.size() ? TextBytes : Line.size());
    } catch (const std::bad_alloc&) {
        throw base::EOutOfResources("Unable to insert a line");
    } catch (const std::length_error&) {
        throw base::EOutOfResources("Unable to insert a line");
    }
    // The view must hear of the row before rowCount changes, so FCount is raised between the two
    // calls.
    beginInsertRows(QModelIndex(), Row, Row);
    ++FCount;
    endInsertRows();
}

std::string_view TLogModel::Line(std::size_t Index) const
{
    const std::uint64_t Start = (*FStarts[Index / StartsPerBlock])[Index % StartsPerBlock];
    const std::size_t Block = Start >> 32U;
    const std::size_t Offset = Start & 0xFFFFFFFFU;
    std::size_t End = FText[Block].size();
    if (Index + 1 < FCount) {
        const std::uint64_t Next = (*FStarts[(Index + 1) / StartsPerBlock])[(Index + 1) % StartsPerBlock];
        // A line ends where the next one starts, but only within the same block; the last line of
        // a block runs to the block's end.
        if ((Next >> 32U) == Block)
            End = Next & 0xFFFFFFFFU;
    }
    return std::string_view(FText[Block]).substr(Offset, End - Offset);
}

std::size_t TLogModel::TextPrefix(std::size_t Index) const
{
    // Add appends entries with rising line indexes, so the list is already sorted for a binary
    // search.
    const auto Prefix = std::lower_bound(FTextPrefixes.begin(), FTextPrefixes.end(), Index,
                                         [](const auto& Entry, std::size_t I) { return Entry.first < I; });
    return Prefix != FTextPrefixes.end() && Prefix->first == Index ? Prefix->second : 0;
}

QString TLogModel::Shown(std::size_t Index) const
{
    const std::string_view Bytes = Line(Index);
    const std::size_t N = TextPrefix(Index);
    if (N == 0)
        return ByteText(Bytes);
    return QString::fromUtf8(Bytes.data(), static_cast<qsizetype>(N)) + ByteText(Bytes.substr(N));
}

QString TLogModel::ShownText(std::vector<std::pair<std::size_t, std::size_t>> Ranges) const
{
    // Sorting lets Next skip rows already copied: 5..8 and 2..6 become 2..6, then 7..8.
    std::sort(Ranges.begin(), Ranges.end());
    QString Text;
    std::size_t Next = 0; // the first row not yet copied
    for (const auto& [First, Last] : Ranges) {
        for (std::size_t Row = std::max(First, Next); Row <= Last && Row < FCount; ++Row) {
            Text += Shown(Row);
            Text += QLatin1Char('\n');
        }
        Next = std::max(Next, Last + 1);
    }
    return Text;
}

std::size_t TLogModel::OverheadBytes() const
{
    // Counts all reserved capacity, then subtracts the bytes the lines use, so unfilled block
    // space counts as overhead.
    std::size_t Bytes = FStarts.capacity() * sizeof(void*) + FText.capacity() * sizeof(std::string)
                      + FTextPrefixes.capacity() * sizeof(FTextPrefixes[0]);
    Bytes += FStarts.size() * sizeof(TStarts);
    for (const std::string& Block : FText)
        Bytes += Block.capacity();
    std::size_t Used = 0;
    for (const std::string& Block : FText)
        Used += Block.size();
    return Bytes - Used;
}

int TLogModel::rowCount(const QModelIndex& Parent) const
{
    // A flat list: rows themselves have no children.
    return Parent.isValid() ? 0 : static_cast<int>(FCount);
}

QVariant TLogModel::data(const QModelIndex& Index, int Role) const
{
    if (!Index.isValid() || Index.row() < 0 || static_cast<std::size_t>(Index.row()) >= FCount)
        return {};
    if (Role == Qt::DisplayRole)
        return Shown(static_cast<std::size_t>(Index.row()));
    if (Role == Qt::SizeHintRole)
        return QSize(0, RowHeight);
    return {};
}
