#pragma once

#include <QString>

// A caption without its mnemonic marks: "&Yes" reads "Yes", "&&" reads "&".
inline QString withoutMnemonics(QString caption)
{
    for (qsizetype i = 0; i < caption.size(); ++i)
        if (caption[i] == u'&')
            caption.remove(i, 1); // the character after it stays, "&&" leaves one "&"
    return caption;
}
