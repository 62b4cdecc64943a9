// The base of every signature policy; a signature set asks it which signers it accepts.
#pragma once

class SignatureAcceptancePolicy {
public:
  SignatureAcceptancePolicy() = default;
  SignatureAcceptancePolicy(const SignatureAcceptancePolicy&) = delete;
  SignatureAcceptancePolicy& operator=(const SignatureAcceptancePolicy&) = delete;
  virtual ~SignatureAcceptancePolicy() = default;
};
