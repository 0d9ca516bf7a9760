/*
 * Formats a record as time, path, tag name and text in one string, and gives outputs no header or
 * footer.
 */
#include "ZevLogV2/Output/LogFormatters.h"

#include "Utils/PtimeFormatter.h"
#include "Utils/StringUtils.h"
#include "ZevLogV2/ZevLogStringV2.h"

namespace
{
    class QuickFormatter : public ZevLogV2::IFormatter
    {
    public:
        std::wstring Format(const ZevLogV2::LogRecord& record) const override
        {
            // Padding the path to 18 and the tag name to 8 characters lines the columns up for
            // shorter names.
            return m_time.FormatTime(record.m_time) + L" [" +
                   ZevLogV2::StringToWString(Utils::PadRight(record.m_path, 18, ' ')) + L"] [" +
                   ZevLogV2::StringToWString(Utils::PadRight(record.m_tagName, 8, ' ')) + L"] " + record.m_text;
        }

        std::wstring Header() const override { return std::wstring(); }
        std::wstring Footer() const override { return std::wstring(); }

    private:
        // Built once and reused by each Format call.
        const Utils::PtimeFormatter m_time{true, 3};
    };
}

namespace ZevLogV2
{
    boost::shared_ptr<IFormatter> CreateQuickFormatter()
    {
        return boost::shared_ptr<IFormatter>(new QuickFormatter());
    }
}
