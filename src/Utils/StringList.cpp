#include "Utils/StringList.h"

#include "ESS/ErrorsSubsystem.h"

#include <QTextCodec>

namespace Utils
{
    StringList::StringList(const void* data, int size, const char* codecName)
    {
        ParseFromRawData(data, size, codecName);
    }

    StringList::~StringList() = default;

    void StringList::Save(QTextStream& stream) const
    {
        for (const QString& line : *this)
        {
            stream << line << Qt::endl;
        }
    }

    void StringList::Load(QTextStream& stream)
    {
        clear();
        for (QString line = stream.readLine(); !line.isNull(); line = stream.readLine())
        {
            append(line);
        }
    }

    void StringList::ParseFromRawData(const void* data, int size, const char* pCodecName)
    {
        ESS_ASSERT(pCodecName != 0);
        QTextCodec* pC = QTextCodec::codecForName(pCodecName);
        ESS_ASSERT(pC != 0);

        const QString text = pC->toUnicode(static_cast<const char*>(data), size);
        if (text.isEmpty())
        {
            return;
        }

        int start = 0;
        for (int i = 0; i < text.size(); ++i)
        {
            if (text[i] == '\n')
            {
                AddString(text, start, i);
                start = i + 1;
            }
            else if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            {
                AddString(text, start, i);
                start = i + 2;
                ++i;
            }
        }
        AddString(text, start, text.size());
    }

    void StringList::AddString(const QString& src, int startIndx, int lastIndx)
    {
        if (startIndx == lastIndx)
        {
            append(QString());
            return;
        }
        ESS_ASSERT(startIndx < src.size());
        ESS_ASSERT(startIndx < lastIndx);
        ESS_ASSERT(lastIndx <= src.size());
        append(src.mid(startIndx, lastIndx - startIndx));
    }
}
