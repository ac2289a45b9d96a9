/*
 * Runs a local event loop, without user input, until a one-shot precise timer quits it.
 */
#include "WaitWithMessages.h"

#include <QEventLoop>
#include <QTimer>

namespace qbk {

void WaitWithMessages(int milliseconds)
{
    QEventLoop loop;
    QTimer::singleShot(milliseconds, Qt::PreciseTimer, &loop, &QEventLoop::quit);
    loop.exec(QEventLoop::ExcludeUserInputEvents);
}

} // namespace qbk
