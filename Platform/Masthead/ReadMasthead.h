// ReadMasthead: reads a masthead file, a multipart/signed message whose content is the
// masthead entity, and returns only when at least one signer's chain is authorised by the
// policy. The entity's header fields go to the header collector and the messages of its
// related parts to the part receiver while the file is read, before any verdict: callers
// use what they collected only once ReadMasthead has returned. Everything is borrowed.
#pragma once

#include "Platform/Masthead/MastheadHeaderReceiver.h"
#include "Platform/Universe/Files/FileLocation.h"
#include "Platform/Universe/MIME/MessageReceiver.h"
#include "Platform/Universe/Signatures/SignatureAcceptancePolicy.h"
#include "Platform/Universe/Signatures/SignatureSet.h"

// NotASignedMessage, NotAMasthead, NoVerifiedSignature or NoAuthorizedSignature; the
// errors of the file and message layers pass through. Pass MessageReceiver::ignore as
// `parts` when only the signers matter.
void ReadMasthead(const FileLocation& file, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, const SignatureAcceptancePolicy& policy);
