/*
 * Declares an empty QObject subclass with its own meta-object.
 */
#pragma once
#include <QObject>
class ZzProbe2 : public QObject { Q_OBJECT };
