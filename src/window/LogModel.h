#pragma once
// TLogModel: the lines of the log, for the list view MainList.
//
// Each line's bytes are kept once, packed one after another in large blocks,
// with one 8-byte start position per line, also kept in blocks: appending is
// constant time with no reallocation of what is already stored, and the view
// converts only the rows it paints. Lines are only ever appended.
//
// A line may begin with text the program made (a time stamp in the user's
// locale, UTF-8): the model keeps where that text ends, and shows it as the
// characters it is, while the rest of the line, bytes from the wire, keeps
// one glyph a byte (ByteText). A reply that happens to hold UTF-8 is thus
// never shown decoded, and a stamp is never shown as bytes.

#include <QAbstractListModel>
#include <QString>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class TLogModel : public QAbstractListModel {
public:
    explicit TLogModel(QObject* Parent = nullptr);

    // Raises EOutOfResources("Unable to insert a line") when memory runs out.
    // The first TextBytes bytes of Line are UTF-8 text of the program's own.
    void Add(std::string_view Line, std::size_t TextBytes = 0);

    [[nodiscard]] std::size_t Count() const { return FCount; }
    [[nodiscard]] std::string_view Line(std::size_t Index) const;
    // How many leading bytes of the line are the program's own text (its stamp).
    [[nodiscard]] std::size_t TextPrefix(std::size_t Index) const;
    // The line as the list shows it.
    [[nodiscard]] QString Shown(std::size_t Index) const;
    // Rows First..Last (inclusive ranges, in any order, overlaps allowed) as
    // shown, one line each, in row order: what a copy puts on the clipboard.
    [[nodiscard]] QString ShownText(std::vector<std::pair<std::size_t, std::size_t>> Ranges) const;

    // The most lines it takes before refusing, as memory running out would.
    // A list view counts rows in an int, which is also the default.
    void SetLimit(std::size_t Lines) { FLimit = Lines; }

    // Bytes held beyond the lines' own, for measuring.
    [[nodiscard]] std::size_t OverheadBytes() const;

    [[nodiscard]] int rowCount(const QModelIndex& Parent = QModelIndex()) const override;
    [[nodiscard]] QVariant data(const QModelIndex& Index, int Role) const override;

    static constexpr int RowHeight = 13;

private:
    static constexpr std::size_t TextBlockSize = std::size_t{1} << 20;
    static constexpr std::size_t StartsPerBlock = std::size_t{1} << 16;
    // A start position: block number in the high 32 bits, offset in the low.
    using TStarts = std::array<std::uint64_t, StartsPerBlock>;

    void Store(std::string_view Line);

    std::vector<std::string> FText;
    std::vector<std::unique_ptr<TStarts>> FStarts;
    // Lines that begin with text of the program's own: line index, its bytes.
    std::vector<std::pair<std::size_t, std::size_t>> FTextPrefixes;
    std::size_t FCount = 0;
    std::size_t FLimit = static_cast<std::size_t>(std::numeric_limits<int>::max());
};
