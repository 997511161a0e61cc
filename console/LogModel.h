#pragma once
// TLogModel: the lines of the log, for the list view MainList.
//
// Each line's bytes are kept once, packed one after another in large blocks,
// with one 8-byte start position per line, also kept in blocks: appending is
// constant time with no reallocation of what is already stored, and the view
// converts only the rows it paints. Lines are only ever appended.

#include <QAbstractListModel>

#include <array>
#include <cstdint>
#include <limits>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

class TLogModel : public QAbstractListModel {
public:
    explicit TLogModel(QObject* Parent = nullptr);

    // Raises EOutOfResources("Unable to insert a line") when memory runs out.
    void Add(std::string_view Line);

    [[nodiscard]] std::size_t Count() const { return FCount; }
    [[nodiscard]] std::string_view Line(std::size_t Index) const;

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
    std::size_t FCount = 0;
    std::size_t FLimit = static_cast<std::size_t>(std::numeric_limits<int>::max());
};
