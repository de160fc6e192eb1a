<?php
// The business's settings as one JSON document: exported for the cloud
// backup and taken over from the cloud when data is brought to a computer.
// The VeriFactu certificate's password only ever travels sealed to the
// computer's key pair (BREVANTO_CLAVE_PUB), so the cloud cannot read it.
declare(strict_types=1);

require_once __DIR__ . '/base.php';
require_once __DIR__ . '/esquema.php';

/** Settings that belong to the business; tokens and agent data stay out. */
const AJUSTES_EXPORTABLES = ['nif', 'pie_ticket'];

function exportarAjustes(): array
{
    $bd = bd();
    $doc = ['formato' => 1];
    $empresa = $bd->query('SELECT nombre, tipo, email, codpais FROM empresa WHERE id = 1')->fetch();
    if ($empresa !== false) {
        $doc['empresa'] = $empresa;
    }
    $doc['ajustes'] = new stdClass();
    foreach (AJUSTES_EXPORTABLES as $clave) {
        $valor = ajuste($clave);
        if ($valor !== null) {
            $doc['ajustes']->$clave = $valor;
        }
    }
    $certificado = ajuste('vf_certificado');
    $sellada = ajuste('vf_clave_sellada');
    if ($certificado !== null && $sellada !== null) {
        $doc['verifactu'] = ['certificado' => $certificado, 'clave_sellada' => $sellada];
    }
    return $doc;
}

/** @return string[] what was taken over, for the script's output */
function tomarAjustes(array $doc): array
{
    $tomado = [];
    $empresa = $doc['empresa'] ?? null;
    $ajustes = $doc['ajustes'] ?? [];
    $verifactu = $doc['verifactu'] ?? null;
    if ($empresa !== null && !textos($empresa, ['nombre', 'tipo', 'email', 'codpais'])) {
        throw new Fallo('ajustes.json no válido: "empresa" debe ser un objeto de textos');
    }
    if (!is_array($ajustes) || !textos($ajustes, AJUSTES_EXPORTABLES)) {
        throw new Fallo('ajustes.json no válido: "ajustes" debe ser un objeto de textos');
    }
    if ($verifactu !== null && !textos($verifactu, ['certificado', 'clave_sellada'])) {
        throw new Fallo('ajustes.json no válido: "verifactu" debe ser un objeto de textos');
    }
    // Check the certificate before anything is written, so a failure changes nothing.
    if ($verifactu !== null) {
        comprobarCertificado((string) ($verifactu['certificado'] ?? ''), (string) ($verifactu['clave_sellada'] ?? ''));
    }

    $bd = bd();
    actualizarEsquema($bd);
    $bd->beginTransaction();
    if ($empresa !== null) {
        $actual = $bd->query('SELECT nombre, tipo, email, codpais FROM empresa WHERE id = 1')->fetch()
            ?: ['nombre' => '', 'tipo' => 'comercio', 'email' => '', 'codpais' => 'ESP'];
        $nueva = array_merge($actual, array_intersect_key($empresa, $actual));
        $bd->prepare('INSERT INTO empresa (id, nombre, tipo, email, codpais) VALUES (1, ?, ?, ?, ?)
            ON DUPLICATE KEY UPDATE nombre = VALUES(nombre), tipo = VALUES(tipo), email = VALUES(email), codpais = VALUES(codpais)')
            ->execute([$nueva['nombre'], $nueva['tipo'], $nueva['email'], $nueva['codpais']]);
        $tomado[] = 'empresa';
    }
    foreach (AJUSTES_EXPORTABLES as $clave) {
        if (isset($ajustes[$clave])) {
            ponerAjuste($clave, $ajustes[$clave]);
            $tomado[] = $clave;
        }
    }
    if ($verifactu !== null) {
        ponerAjuste('vf_certificado', $verifactu['certificado']);
        ponerAjuste('vf_clave_sellada', $verifactu['clave_sellada']);
        $tomado[] = 'certificado de VeriFactu';
    }
    $bd->commit();
    return $tomado;
}

/** True when $valor is an object whose known members are all texts. */
function textos(mixed $valor, array $conocidos): bool
{
    if (!is_array($valor) || ($valor !== [] && array_is_list($valor))) {
        return false;
    }
    foreach ($conocidos as $clave) {
        if (array_key_exists($clave, $valor) && !is_string($valor[$clave])) {
            return false;
        }
    }
    return true;
}

/** The computer's key pair, handed over by Brevanto TPV in the environment. */
function parDeClaves(): string
{
    $secreta = base64_decode((string) getenv('BREVANTO_CLAVE'), true);
    $publica = base64_decode((string) getenv('BREVANTO_CLAVE_PUB'), true);
    if ($secreta === false || $publica === false || strlen($secreta) !== 32 || strlen($publica) !== 32) {
        throw new Fallo('faltan las claves del equipo (BREVANTO_CLAVE y BREVANTO_CLAVE_PUB)');
    }
    if (!hash_equals(sodium_crypto_box_publickey_from_secretkey($secreta), $publica)) {
        throw new Fallo('BREVANTO_CLAVE_PUB no es la clave pública de BREVANTO_CLAVE');
    }
    return sodium_crypto_box_keypair_from_secretkey_and_publickey($secreta, $publica);
}

function comprobarCertificado(string $ruta, string $sellada): void
{
    if (!preg_match('#^Privado/[A-Za-z0-9._-]+$#', $ruta) || str_contains($ruta, '..')) {
        throw new Fallo("el certificado debe estar en Privado: $ruta");
    }
    $contenido = @file_get_contents(raiz() . '/' . $ruta);
    if ($contenido === false) {
        throw new Fallo("no está el certificado $ruta");
    }
    $caja = base64_decode($sellada, true);
    $clave = $caja === false ? false : sodium_crypto_box_seal_open($caja, parDeClaves());
    if ($clave === false) {
        throw new Fallo('la clave del certificado no está cifrada para este equipo');
    }
    $partes = [];
    if (!openssl_pkcs12_read($contenido, $partes, $clave)) {
        throw new Fallo('el certificado no se abre con su clave');
    }
}
