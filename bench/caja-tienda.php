<?php
// A shop for bench/caja, laid out as local mode keeps it: RAIZ/prog (the unpacked package),
// RAIZ/datos/app (the demo POS, installed for an account; admin's password is
// "cafe-con-leche") and RAIZ/datos/mariadb (its database, with about MB megabytes of sales
// already in it), and RAIZ/local.json with the ports and keys as the program writes it.
// The database is stopped at the end; the 200 MB of files are bench/caja's.
//   php bench/caja-tienda.php RAIZ ZIP MB
declare(strict_types=1);

require dirname(__DIR__) . '/demo/pruebas/lib.php';

[, $raiz, $zip, $mb] = $argv;
Pruebas::$tmp = $raiz;
$prog = "$raiz/prog";
$app = "$raiz/datos/app";
descomprimir($zip, $prog);
copiarApp("$prog/app", $app);
$claveBd = bin2hex(random_bytes(16));
$maria = new Maria("$prog/mariadb", "$raiz/datos/mariadb", puertoLibre(33460), bin2hex(random_bytes(16)));
try {
    $maria->crearDatos();
    $maria->arrancar("$raiz/mariadb.log");
    if (!esperarPuerto($maria->puerto, 30)) {
        throw new RuntimeException('MariaDB no arranca');
    }
    $maria->ponerClaveRoot();
    $maria->sql("CREATE DATABASE fs_local CHARACTER SET utf8mb4 COLLATE utf8mb4_unicode_520_ci; "
        . "CREATE USER 'fs'@'127.0.0.1' IDENTIFIED BY '$claveBd'; GRANT ALL ON fs_local.* TO 'fs'@'127.0.0.1';");
    escribirConfig($app, $maria->puerto, $claveBd, 'Bar La Prueba');
    [$clave, $clavePub] = parDeClaves();
    $inst = new Instalacion($prog, $app, $clave, $clavePub);
    [$salida, $estado] = $inst->script('local/fs-install.php', json_encode(['email' => 'bar@ejemplo.es',
        'nombre' => 'Bar La Prueba', 'password' => 'cafe-con-leche', 'tipo' => 'bar']));
    if ($estado !== 0 || !isset(ultimaLineaJson($salida)['entrar'])) {
        throw new RuntimeException("la instalación falló: $salida");
    }
    // Years of sales: tickets with their lines, their chained records and their print jobs,
    // about 0.6 kB of dump each.
    $n = (int) ($mb * 1024 * 1024 / 620);
    $maria->sql("USE fs_local;
        INSERT INTO tickets (fecha, usuario, total)
            SELECT NOW() - INTERVAL seq MINUTE, 'admin', 150 + seq % 4000 FROM seq_1_to_$n;
        INSERT INTO ticket_lineas (ticket, producto, cantidad, precio)
            SELECT t.id, CONCAT('Café con leche ', l.seq), 1 + t.id % 3, 150 FROM tickets t, seq_1_to_3 l;
        INSERT INTO vf_registros (ticket, huella, anterior, creado, enviado)
            SELECT id, SHA2(id, 256), SHA2(id - 1, 256), fecha, fecha FROM tickets;
        INSERT INTO cola_impresion (creado, ticket, destino, impresora, ancho, escpos, estado, actualizado)
            SELECT fecha, id, CONCAT('Ticket nº ', id), '', 80,
                CONCAT(REPEAT('Café con leche     1,50 EUR\\n', 5), 'Total ', total), 'hecho', fecha
            FROM tickets;");
} finally {
    $maria->parar();
}
$cfg = ['version' => 'caja', 'puerto_web' => 0, 'puerto_bd' => $maria->puerto, 'clave_root' => $maria->clave,
    'clave_bd' => $claveBd, 'clave_vf' => $clave, 'clave_vf_pub' => $clavePub];
$viejo = umask(0077);
file_put_contents("$raiz/local.json", json_encode($cfg, JSON_PRETTY_PRINT) . "\n");
umask($viejo);
echo "tienda lista\n";
