/*
 * Only logs its construction and destruction; the private part holds nothing and no native setup
 * is done.
 */
#include "app/CocoaInitializer.h"

#include <QDebug>

struct CocoaInitializer::Private
{
};

CocoaInitializer::CocoaInitializer() : d(std::make_unique<Private>())
{
    qDebug() << "Native application layer: nothing to prepare on this platform.";
}

CocoaInitializer::~CocoaInitializer() { qDebug() << "Native application layer released."; }
