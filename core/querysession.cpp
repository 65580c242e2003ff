/*
 * Keeps a session's provider, context and argument; its destructor deletes neither pointer.
 */
#include "core/querysession.h"

#include <utility>

GQuerySession::GQuerySession(GProvider* provider, GDriverContext* context, std::u16string argument)
    : provider_(provider), context_(context), argument_(std::move(argument)) {}

GQuerySession::~GQuerySession() = default;
