; A photo gallery: two frames on the stage, each a clip into which a picture from the
; movie's folder is loaded with loadMovie (a JPEG photo and a PNG with soft edges).
movie version=8 rect=0,8000,0,6000 rate=12
background #2b2b2b

; A frame: a light border the pictures are loaded into the clip above.
shape 1 form=1 bounds=0,3600,0,2800
  fill solid #e8e8e8
  style move=0,0 fill0=1
  edge 3600 0
  edge 0 2800
  edge -3600 0
  edge 0 -2800
end
sprite 2
  frame
end
place2 1 id=1 translate=300,1500
place2 2 id=2 name=photo translate=500,1700 scale=1.0,1.0
place2 3 id=1 translate=4100,1500
place2 4 id=2 name=bubble translate=4600,1600 scale=1.2,1.2
script
  push "loading photo.jpg"
  TraceValue
  push "photo.jpg" "/photo"
  UrlRequestValue 0x40
  push "loading bubble.png"
  TraceValue
  push "bubble.png" "/bubble"
  UrlRequestValue 0x40
end
frame
script
  push "shown"
  TraceValue
  ClipStop
end
frame
