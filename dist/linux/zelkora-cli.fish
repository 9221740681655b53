# fish completion for zelkora-cli

set -l commands list selftest hash-string hash-file check encrypt decrypt info
set -l hashes haval md4 md5 ripemd128 ripemd160 sha1 sha256 sha384 sha512 tiger
set -l ciphers 3des blowfish cast128 cast256 des ice ice2 idea mars misty1 rc2 rc4 rc5 rc6 rijndael serpent tea thinice twofish

complete -c zelkora-cli -f
complete -c zelkora-cli -n "not __fish_seen_subcommand_from $commands" -l help -d 'show the help'
complete -c zelkora-cli -n "not __fish_seen_subcommand_from $commands" -l version -d 'show the version'
complete -c zelkora-cli -n "not __fish_seen_subcommand_from $commands" -a list -d 'the algorithms'
complete -c zelkora-cli -n "not __fish_seen_subcommand_from $commands" -a selftest -d "every algorithm's known-answer test"
complete -c zelkora-cli -n "not __fish_seen_subcommand_from $commands" -a hash-string -d 'digest of a text'
complete -c zelkora-cli -n "not __fish_seen_subcommand_from $commands" -a hash-file -d 'digests of files'
complete -c zelkora-cli -n "not __fish_seen_subcommand_from $commands" -a check -d 'verify files against checksum lists'
complete -c zelkora-cli -n "not __fish_seen_subcommand_from $commands" -a encrypt -d 'encrypt files'
complete -c zelkora-cli -n "not __fish_seen_subcommand_from $commands" -a decrypt -d 'decrypt files'
complete -c zelkora-cli -n "not __fish_seen_subcommand_from $commands" -a info -d "what an encrypted file is"
complete -c zelkora-cli -n "__fish_seen_subcommand_from info" -F

complete -c zelkora-cli -n "__fish_seen_subcommand_from $commands" -s h -l help -d 'show the help'
complete -c zelkora-cli -n "__fish_seen_subcommand_from hash-string hash-file check encrypt decrypt" -s H -l hash -x -a "$hashes" -d 'hash'

complete -c zelkora-cli -n "__fish_seen_subcommand_from hash-string" -s n -l count -x -d 'repetitions'
complete -c zelkora-cli -n "__fish_seen_subcommand_from hash-string" -l utf16 -d 'hash the text as UTF-16LE'
complete -c zelkora-cli -n "__fish_seen_subcommand_from hash-string" -l codepage -x -a 'windows-1251 windows-1252' -d '8-bit code page'
complete -c zelkora-cli -n "__fish_seen_subcommand_from hash-string" -l stdin -d 'the text from standard input'

complete -c zelkora-cli -n "__fish_seen_subcommand_from hash-file" -l tag -d 'BSD tag lines'
complete -c zelkora-cli -n "__fish_seen_subcommand_from hash-file" -s r -l recursive -d 'walk folders'
complete -c zelkora-cli -n "__fish_seen_subcommand_from hash-file check encrypt decrypt" -F

complete -c zelkora-cli -n "__fish_seen_subcommand_from check" -l quiet -d 'print only the failures'
complete -c zelkora-cli -n "__fish_seen_subcommand_from check" -l status -d 'print nothing; the exit status tells'
complete -c zelkora-cli -n "__fish_seen_subcommand_from check" -l ignore-missing -d 'skip listed files that do not exist'
complete -c zelkora-cli -n "__fish_seen_subcommand_from check" -l strict -d 'an improperly formatted line is an error'

set -l crypt "__fish_seen_subcommand_from encrypt decrypt"
complete -c zelkora-cli -n $crypt -s c -l cipher -x -a "$ciphers" -d 'cipher'
complete -c zelkora-cli -n $crypt -l password-file -r -F -d 'the password is the text of a file'
complete -c zelkora-cli -n $crypt -l password-stdin -d 'the password is the first line of standard input'
complete -c zelkora-cli -n $crypt -s o -l output-dir -x -a '(__fish_complete_directories)' -d 'folder of the results'
complete -c zelkora-cli -n $crypt -l suffix -x -d "put before the result's extension"
complete -c zelkora-cli -n $crypt -l replace -d "the result takes the source's place"
complete -c zelkora-cli -n $crypt -l no-backup -d 'no .bak copy with --replace'
complete -c zelkora-cli -n $crypt -l delete-source -d 'remove each source once its result is complete'
complete -c zelkora-cli -n $crypt -s f -l overwrite -d 'replace a file that already exists at a result'\''s name'
complete -c zelkora-cli -n $crypt -l jobs -x -d 'files at once'
complete -c zelkora-cli -n $crypt -s r -l recursive -d 'walk folders (mirrored under -o)'
complete -c zelkora-cli -n "__fish_seen_subcommand_from encrypt" -l sealed -d 'the sealed format even with -H'
complete -c zelkora-cli -n "__fish_seen_subcommand_from encrypt" -l classic -d 'write the classic format (-c and -H)'
complete -c zelkora-cli -n "__fish_seen_subcommand_from decrypt" -l sealed -d 'sealed files only'
complete -c zelkora-cli -n "__fish_seen_subcommand_from decrypt" -l classic -d 'read every file as classic'
