<?php
// The demo cloud's signing key (Ed25519, libsodium): the seed in NUBE_CLAVE, or else the
// demo key in clave-demo.txt, whose public half the program is built to trust unless its
// build is given another. A demonstration key: its seed is public, in this folder.
declare(strict_types=1);

function semillaDemo(): string
{
    $archivo = getenv('NUBE_CLAVE') ?: dirname(__DIR__) . '/clave-demo.txt';
    $semilla = hex2bin(trim((string) @file_get_contents($archivo)));
    if ($semilla === false || strlen($semilla) !== SODIUM_CRYPTO_SIGN_SEEDBYTES) {
        throw new RuntimeException("no hay clave de firma en $archivo");
    }
    return $semilla;
}

/** The detached Ed25519 signature of $mensaje, raw 64 bytes. */
function firmar(string $mensaje): string
{
    $par = sodium_crypto_sign_seed_keypair(semillaDemo());
    return sodium_crypto_sign_detached($mensaje, sodium_crypto_sign_secretkey($par));
}

function clavePublicaHex(): string
{
    return bin2hex(sodium_crypto_sign_publickey(sodium_crypto_sign_seed_keypair(semillaDemo())));
}

/** What a package's signature covers: its digest line as sha256sum writes it. */
function lineaFirmadaDePaquete(string $digest, string $nombre): string
{
    return "$digest  $nombre";
}
