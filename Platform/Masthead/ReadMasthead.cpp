#include "Platform/Masthead/ReadMasthead.h"

#include "Platform/Masthead/MastheadMaker.h"
#include "Platform/Universe/MIME/MessageMaker.h"
#include "Platform/Universe/MIME/ReadMessageFile.h"
#include "Platform/Universe/Signatures/SignedMessageMaker.h"

void ReadMasthead(const FileLocation& file, MastheadHeaderReceiver& headers, MessageReceiver& parts,
                  SignatureSet& signatures, const SignatureAcceptancePolicy& policy) {
  MessageMaker partMessages(parts);
  MastheadMaker masthead;
  MessageMaker entity(masthead(headers, partMessages));
  SignedMessageMaker signedMessage;
  ReadFile(file, signedMessage(entity, signatures), 0);
  // The policy reads the collected fields, so it judges only once the whole file is read.
  signatures.AuthorizeSigners(policy);
  signatures.ThrowAuthorizationError();
}
