<?php
// Sign-in: sessions kept in the database (the PHP workers are separate
// processes, so nothing may live in one worker's memory), the password
// sign-in and the one-time codes that installation hands out.
declare(strict_types=1);

require_once __DIR__ . '/base.php';

const COOKIE_SESION = 'bv_sesion';
const SESION_HORAS = 12;
const CODIGO_MINUTOS = 15;

/** @return array{nick:string,csrf:string}|null */
function usuarioActual(): ?array
{
    $token = $_COOKIE[COOKIE_SESION] ?? '';
    if (!is_string($token) || !preg_match('/^[0-9a-f]{64}$/', $token)) {
        return null;
    }
    // Only the digest is stored, so a copy of the database opens no session.
    $st = bd()->prepare('SELECT nick, csrf FROM sesiones WHERE hash = ? AND expira > NOW()');
    $st->execute([hash('sha256', $token)]);
    $fila = $st->fetch();
    return $fila === false ? null : $fila;
}

function abrirSesion(string $nick): void
{
    $token = aleatorioHex(32);
    bd()->prepare('INSERT INTO sesiones (hash, nick, csrf, expira) VALUES (?, ?, ?, NOW() + INTERVAL ? HOUR)')
        ->execute([hash('sha256', $token), $nick, aleatorioHex(32), SESION_HORAS]);
    setcookie(COOKIE_SESION, $token, ['path' => '/', 'httponly' => true, 'samesite' => 'Lax']);
}

function cerrarSesion(): void
{
    $token = $_COOKIE[COOKIE_SESION] ?? '';
    if (is_string($token) && $token !== '') {
        bd()->prepare('DELETE FROM sesiones WHERE hash = ?')->execute([hash('sha256', $token)]);
    }
    setcookie(COOKIE_SESION, '', ['path' => '/', 'expires' => 1, 'httponly' => true, 'samesite' => 'Lax']);
}

/** Accepts the user name or the e-mail address. */
function comprobarClave(string $usuario, string $clave): ?string
{
    $st = bd()->prepare('SELECT nick, clave FROM usuarios WHERE nick = ? OR email = ? ORDER BY admin DESC LIMIT 1');
    $st->execute([$usuario, $usuario]);
    $fila = $st->fetch();
    if ($fila === false) {
        // Same cost as a wrong password, so a name's existence does not show.
        password_hash($clave, PASSWORD_DEFAULT);
        return null;
    }
    return password_verify($clave, $fila['clave']) ? $fila['nick'] : null;
}

function crearCodigoEntrada(string $nick): string
{
    $codigo = aleatorioHex(16);
    bd()->prepare('INSERT INTO accesos (hash, nick, expira) VALUES (?, ?, NOW() + INTERVAL ? MINUTE)')
        ->execute([hash('sha256', $codigo), $nick, CODIGO_MINUTOS]);
    return $codigo;
}

/** A code signs in once: it is deleted in the same transaction that reads it. */
function usarCodigoEntrada(string $codigo): ?string
{
    if (!preg_match('/^[0-9a-f]{32}$/', $codigo)) {
        return null;
    }
    $bd = bd();
    $bd->beginTransaction();
    $st = $bd->prepare('SELECT nick FROM accesos WHERE hash = ? AND expira > NOW() FOR UPDATE');
    $st->execute([hash('sha256', $codigo)]);
    $nick = $st->fetchColumn();
    $bd->prepare('DELETE FROM accesos WHERE hash = ? OR expira <= NOW()')->execute([hash('sha256', $codigo)]);
    $bd->commit();
    return $nick === false ? null : (string) $nick;
}
