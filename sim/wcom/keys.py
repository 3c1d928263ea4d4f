"""RSA keys, their file forms, and AES as the sessions and the key lock use it."""

import hashlib
import os
import struct
from dataclasses import dataclass
from uuid import UUID

from cryptography.hazmat.primitives.asymmetric import padding, rsa
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes
from cryptography.hazmat.primitives.padding import PKCS7
from cryptography.hazmat.primitives.serialization import (Encoding, NoEncryption, PrivateFormat, PublicFormat,
                                                          load_der_private_key, load_der_public_key)

from ..support import Reader
from .values import crc16, read_uuid

PUBLIC_CRC, PRIVATE_CRC = 0xAFAF, 0xFAFA


def aes_encrypt(key, iv, plain):
    padder, cipher = PKCS7(128).padder(), Cipher(algorithms.AES(key), modes.CBC(iv)).encryptor()
    return cipher.update(padder.update(plain) + padder.finalize()) + cipher.finalize()


def aes_decrypt(key, iv, secret):
    unpadder, cipher = PKCS7(128).unpadder(), Cipher(algorithms.AES(key), modes.CBC(iv)).decryptor()
    return unpadder.update(cipher.update(secret) + cipher.finalize()) + unpadder.finalize()


def take_key_file(reader):
    """The bytes of the key file, of either kind, that comes next in a message."""
    head = reader.take(3)
    return head + reader.take(int.from_bytes(head[1:]) + 2)


@dataclass
class PublicKey:
    id: UUID
    rsa: rsa.RSAPublicKey
    mail: str = ""
    expiry_ms: int = 0

    def encrypt(self, plain):
        return self.rsa.encrypt(plain, padding.PKCS1v15())

    def verifies(self, signature, data):
        numbers = self.rsa.public_numbers()
        return pow(int.from_bytes(signature), numbers.e, numbers.n) == _padded_digest(data, self.rsa)

    def pack(self):
        """The file form, without a signature."""
        der = self.rsa.public_bytes(Encoding.DER, PublicFormat.PKCS1)
        fields = struct.pack(">QHH", self.expiry_ms, self.rsa.key_size, len(der)) + der + b"\0\0"
        return _seal(self.id, self.mail, fields, PUBLIC_CRC)

    @classmethod
    def unpack(cls, data):
        key_id, mail, reader = _unseal(data, PUBLIC_CRC)
        expiry_ms, _bits = reader.number(8), reader.number(2)
        return cls(key_id, load_der_public_key(reader.take(reader.number(2))), mail, expiry_ms)


@dataclass
class PrivateKey:
    id: UUID
    rsa: rsa.RSAPrivateKey
    mail: str = ""

    @classmethod
    def generate(cls, key_id):
        # The controller takes no other size of signature.
        return cls(key_id, rsa.generate_private_key(65537, 1024))

    @property
    def public(self):
        return PublicKey(self.id, self.rsa.public_key(), self.mail)

    def decrypt(self, secret):
        return self.rsa.decrypt(secret, padding.PKCS1v15())

    def sign(self, data):
        numbers = self.rsa.private_numbers()
        signature = pow(_padded_digest(data, self.rsa), numbers.d, numbers.public_numbers.n)
        return signature.to_bytes(self.rsa.key_size // 8)

    def pack(self, passphrase=None):
        """The file form, locked when there is a pass phrase."""
        data, lock = self.rsa.private_bytes(Encoding.DER, PrivateFormat.TraditionalOpenSSL, NoEncryption()), b""
        if passphrase:
            iv, salt = os.urandom(16), os.urandom(64)
            data, lock = aes_encrypt(_derive(passphrase, salt), iv, data), iv + salt
        fields = struct.pack(">BHH", bool(lock), self.rsa.key_size, len(data)) + data + lock
        return _seal(self.id, self.mail, fields, PRIVATE_CRC)

    @classmethod
    def unpack(cls, data, passphrase=None):
        key_id, mail, reader = _unseal(data, PRIVATE_CRC)
        locked, _bits = reader.number(), reader.number(2)
        der = reader.take(reader.number(2))
        if locked:
            iv, salt = reader.take(16), reader.take(64)
            der = aes_decrypt(_derive(passphrase, salt), iv, der)
        return cls(key_id, load_der_private_key(der, None), mail)


def _padded_digest(data, key):
    """PKCS #1 v1.5 around the bare digest: there is no DigestInfo, so the library's signing does not serve."""
    return int.from_bytes(b"\0\1" + b"\xff" * (key.key_size // 8 - 35) + b"\0" + hashlib.sha256(data).digest())


def _derive(passphrase, salt):
    return hashlib.pbkdf2_hmac("md5", passphrase.encode(), salt, 1024, 32)


def _seal(key_id, mail, fields, crc):
    body = key_id.bytes + bytes([len(mail.encode())]) + mail.encode() + fields
    return b"\2" + len(body).to_bytes(2) + body + crc16(body, crc)


def _unseal(data, crc):
    outer = Reader(data)
    version, body = outer.number(), outer.take(outer.number(2))
    outer.expect(crc16(body, crc))
    reader = Reader(body)
    return read_uuid(reader), reader.take(reader.number()).decode() if version > 1 else "", reader
